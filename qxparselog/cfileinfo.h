// A file mapped read-only into memory.
#ifndef QX_CFILEINFO_H
#define QX_CFILEINFO_H

#include <cstddef>

class FileInfoClass {
public:
    FileInfoClass();
    ~FileInfoClass();
    FileInfoClass(const FileInfoClass&) = delete;
    FileInfoClass& operator=(const FileInfoClass&) = delete;

    // Releases what is open, then opens and maps pszSpec (the path is kept,
    // not copied). 0, or -1 when opening, sizing or mapping fails (an empty
    // file cannot be mapped).
    int AccessFile(const char* pszSpec);
    void ReleaseFile();

    const char* PBuffer() const { return pbContents; }
    size_t Size() const { return cbFile; }
    bool IsOpen() const { return fh >= 0 && pbContents != nullptr; }

private:
    int fh;
    void* hMap;
    int fileLength;
    size_t cbFile;
    const char* pbContents;
    const char* pszFileName;
};

#endif
