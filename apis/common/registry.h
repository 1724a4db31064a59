// The registry file "/var/qxserver/registry.ini": sections of typed values
// addressed by a full key "SECTION=VALUE-NAME", imitating a Windows registry.
//
// File format (every line the writer produces ends in CR LF; the reader finds
// line ends by the LF alone):
//   [SECTION]                     a section header, name compared byte for byte
//   NAME=c(N)TEXT                 N printable bytes (0x20..0x7E)
//   NAME=b(N)HEX                  N bytes as 2N upper-case hex digits
// Empty lines are skipped. A new registry begins with an empty line, a new
// section is appended after an empty line, a value added to an existing section
// becomes the first line under its header and a replaced value keeps its place.
//
// Writers serialise through the lock file "/var/qxserver/registry_SEM" (vzasem.h) and
// swap a complete temporary copy in; the previous file stays as registry.BAK
// (a hard link made before the swap, so a reader always finds a complete
// registry.ini). Readers take no lock. Every path goes through qxPath().
//
// This library does not contain the lock functions: each program links the
// vzasem library variant (qxvzasem600 or qxvzasem660) it needs.
#ifndef QX_REGISTRY_H
#define QX_REGISTRY_H

// 0 or an error number: 2 (ENOENT) file, section or value absent; 12 (ENOMEM)
// no copy buffer; 22 (EINVAL) a name that cannot be stored; 61 (ENODATA) value
// absent from its section or malformed value head; (ErrorType)-1 writer lock
// not obtained; other error numbers from the file system.
typedef unsigned int ErrorType;

#ifdef __cplusplus
extern "C" {
#endif

// Reads the value into the caller's buffer of sDataMax bytes.
// "c" (text) values: at most sDataMax - 1 bytes are copied and a NUL always
// follows them (nothing is written when sDataMax is 0).
// "b" (binary) values: min(N, sDataMax) bytes are copied, followed by a NUL
// only when N < sDataMax (so a 4-byte integer reads into 4 bytes).
ErrorType GetRegData(const char* pszFullKey, void* pData, unsigned int sDataMax);

// As GetRegData, and on success *pcbData (when not null) receives the value's
// stored byte count N, whatever part of it fitted into the buffer. A caller
// that needs only N passes a null buffer of size 0.
ErrorType GetRegDataEx(const char* pszFullKey, void* pData, unsigned int sDataMax, unsigned int* pcbData);

// Creates or replaces the value with the sData bytes at pData. A C string
// passed with its terminator is stored as text ("abc" and its NUL: c(3)abc).
ErrorType SetRegData(const char* pszFullKey, const void* pData, unsigned long sData);

#ifdef __cplusplus
}

#include <cstdio>
#include <string>

class CRegistry {
public:
    typedef unsigned int ErrorType;

    enum { ACCESS_CLOSED = 0, ACCESS_READ = 1, ACCESS_WRITE = 2 };
    static const unsigned int kLockTimeoutMs = 5000;
    static const size_t kMaxSectionName = 79;
    static const size_t kMaxValueName = 127;

    // The bytes of a value.
    struct _sdType_ {
        const char* pb;
        unsigned int cb;
    };

    // The head of a value line: type byte and byte count N.
    struct ValueHeaderType {
        char bDataType;
        unsigned int cbData;
    };

    // "0123456789ABCDEF"
    static const char grgbHex[17];

    // True when the value is stored as "b": it is empty or holds a byte outside
    // 0x20..0x7E other than a single NUL as its last byte.
    static bool DataIsBinary(_sdType_ sd);
    // Value of a hex digit; anything but "0".."9", "A".."F" counts as 0.
    static unsigned char EncodeDigit(char digit);
    static unsigned char EncodeByte(char high, char low);
    // Hex digit of the low four bits.
    static char DecodeNibble(unsigned int nibble);

    // Splits the full key at its first "=" (without one the value name is
    // empty) and checks both names: EINVAL for a section that is empty, longer
    // than 79 characters or holds "]", CR, LF or NUL, or a value name longer
    // than 127 bytes, beginning with "[" or holding "=", CR, LF or NUL.
    static ErrorType ParseRegKey(const char* pszFullKey, std::string* section, std::string* valueName);
    static bool ValidSectionName(const std::string& section);
    static bool ValidValueName(const std::string& valueName);

    // The path with its extension (from the last "." of the file name that is
    // not the name's first character) replaced by extension, or with extension
    // appended when there is none: ("/var/qxserver/registry.ini", ".BAK") gives
    // "/var/qxserver/registry.BAK", ("registry.ini", "_SEM") "registry_SEM".
    static std::string CreateBackupName(const std::string& path, const char* extension);

    // The sync of the registry's directory after a swap: fsync unless one
    // is installed here (tests make it fail); nullptr restores fsync.
    typedef int (*DirectorySync)(int fd);
    static void SetDirectorySync(DirectorySync sync);

    // Null selects qxPath("/var/qxserver/registry.ini"); any other path is used as given.
    explicit CRegistry(const char* pszSpec = nullptr);
    // CloseTemp, then Close without keeping the lock.
    ~CRegistry();
    CRegistry(const CRegistry&) = delete;
    CRegistry& operator=(const CRegistry&) = delete;

    const std::string& Path() const { return szSpec; }
    // qxPath("/var/qxserver/" + base name + "_SEM"), whatever directory the
    // registry itself is in.
    std::string LockName() const;

    // ACCESS_WRITE first takes the lock (5000 ms) unless it is held. Then the
    // registry is opened for reading; when it is missing its backup is opened
    // instead, and when both are missing the registry counts as empty. On
    // error everything is closed and the error returned.
    ErrorType Open(unsigned int access);
    // Closes the registry file; unless keepLock, releases and closes the lock. Returns 0.
    ErrorType Close(bool keepLock = false);
    // Creates the temporary file afresh (a stale one is removed first), with
    // the registry's permission bits or 0644 for a new registry.
    ErrorType OpenTemp();
    // Flushes, fsyncs and closes the temporary file.
    ErrorType CloseTemp();
    // Removes the temporary file after a failed write (call with the lock held).
    void DiscardTemp();

    // Position of the line after the section header.
    ErrorType LocateKey(const std::string& section, long* position);
    // Position just after the "=" of the value, searching from a section's position.
    ErrorType LocateValue(long start, const std::string& valueName, long* position);
    // Reads the value at the position (just after "=") as GetRegData promises;
    // *pcbData (when not null) receives its byte count N.
    ErrorType ReadValue(long position, void* buffer, unsigned int size, unsigned int* pcbData = nullptr);
    // Size of the registry (0 when there is none).
    ErrorType LocateEOF(long* position);

    // Each writes the whole new registry into the temporary file.
    // The registry with the value at position (from LocateValue) replaced;
    // the old value is skipped up to its line end, which stays.
    ErrorType ReplaceValue(long position, _sdType_ sd);
    // The registry with the value inserted at position (from LocateKey).
    ErrorType AddValue(long position, const std::string& valueName, _sdType_ sd);
    // The registry followed by an empty line, the new section and the value.
    ErrorType AddKeyValue(const std::string& section, const std::string& valueName, _sdType_ sd);

    // Swaps the temporary file in: closes it (flush, fsync), replaces the
    // backup by a hard link to the current registry, renames the temporary
    // file over the registry and fsyncs the directory. Any failure before the
    // rename leaves the registry as it was; once the rename is done the new
    // registry counts as stored, and a failed directory sync is only logged. With reopen, opens the registry
    // again with the same access (the lock is kept throughout).
    ErrorType ReplaceRegistry(bool reopen);

private:
    // Opens the lock file into hSemReg, making its directory when missing; a
    // refused lock file is logged.
    ErrorType AccessLock();
    ErrorType CopyRange(long from, long to, int* lastByte);
    ErrorType WriteBytes(const char* bytes, size_t count);
    ErrorType WriteValue(_sdType_ sd);
    ErrorType FlushTemp();

    FILE* hfReg;           // the registry (or its backup), open for reading
    FILE* hfTemp;          // the temporary file, open for writing
    std::string szSpec;    // the registry path
    unsigned int access;   // ACCESS_CLOSED, ACCESS_READ or ACCESS_WRITE
    int hSemReg;           // the lock handle, 0 for none
};

#endif

#endif
