/*
 * Maps a whole regular file for reading and hands out its bytes until ReleaseFile, the next
 * AccessFile or the destructor unmaps it; pointers taken from PBuffer end with the mapping.
 */
#include "cfileinfo.h"

#include <climits>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

FileInfoClass::FileInfoClass()
    : fh(-1), hMap(nullptr), fileLength(0), cbFile(0), pbContents(nullptr), pszFileName(nullptr)
{
}

FileInfoClass::~FileInfoClass()
{
    ReleaseFile();
}

int FileInfoClass::AccessFile(const char* pszSpec)
{
    ReleaseFile();
    if (pszSpec == nullptr)
        return -1;
    fh = open(pszSpec, O_RDONLY | O_CLOEXEC);
    if (fh < 0)
        return -1;
    pszFileName = pszSpec;
    struct stat st;
    // mmap rejects a length of zero, and the upper bound keeps the cast to int in fileLength
    // exact.
    if (fstat(fh, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_size > INT_MAX) {
        ReleaseFile();
        return -1;
    }
    fileLength = static_cast<int>(st.st_size);
    void* map = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fh, 0);
    if (map == MAP_FAILED) {
        ReleaseFile();
        return -1;
    }
    hMap = map;
    cbFile = static_cast<size_t>(st.st_size);
    pbContents = static_cast<const char*>(map);
    return 0;
}

void FileInfoClass::ReleaseFile()
{
    // munmap needs cbFile, so the fields are reset only afterwards; the reset makes a second call
    // do nothing.
    if (hMap != nullptr)
        munmap(hMap, cbFile);
    if (fh >= 0)
        close(fh);
    fh = -1;
    hMap = nullptr;
    pbContents = nullptr;
    pszFileName = nullptr;
    cbFile = 0;
    fileLength = 0;
}
