/*
 * Reads and changes single values in a text file of sections. A read splits the key, opens the
 * file, finds the section, then the value inside it, and decodes that line; what passes between
 * these steps is a byte offset into the open file. A write takes the lock first, copies the whole
 * file into a temporary one with the one change made, and renames that over the original. The
 * scans need a prior Open and the writing steps a prior OpenTemp. The lock is held from before the
 * file is opened until the swap or the discard is done.
 */
#include "registry.h"

#include "log.h"
#include "qxpaths.h"
#include "rootpath.h"
#include "safefile.h"
#include "vzasem.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kRegistryPath = kRegistryFile;
const char kTempExtension[] = ".TMP";
const char kBackupExtension[] = ".BAK";
const char kLockExtension[] = "_SEM";
const mode_t kNewRegistryMode = 0644;
const size_t kCopyChunk = 4096;
// Nineteen digits stay below 10^19, which fits in 64 bits, so ReadValue can add up the count
// without overflow and compare it afterwards.
const size_t kMaxCountDigits = 19;

ErrorType lastError()
{
    // An errno of 0 becomes EIO, because returning 0 here would report a failed call as success.
    return errno != 0 ? static_cast<ErrorType>(errno) : static_cast<ErrorType>(EIO);
}

// What a getc that returned EOF means for a scan: an I/O error, or the end.
ErrorType endOfScan(FILE* file)
{
    return ferror(file) ? lastError() : static_cast<ErrorType>(ENOENT);
}

// Skips to just after the next LF (or to the end of the file).
ErrorType skipLine(FILE* file)
{
    int c;
    while ((c = getc(file)) != EOF) {
        if (c == '\n')
            return 0;
    }
    // Reaching the end is no error here: the caller's next getc meets EOF again and ends its scan
    // there.
    return ferror(file) ? lastError() : 0;
}

// Shared by every CRegistry in the process; ReplaceRegistry passes it on to syncDirectoryOf, null
// included.
CRegistry::DirectorySync directorySync = nullptr;

}   // namespace

const char CRegistry::grgbHex[17] = "0123456789ABCDEF";

void CRegistry::SetDirectorySync(DirectorySync sync)
{
    directorySync = sync;
}

bool CRegistry::DataIsBinary(_sdType_ sd)
{
    // An empty value is stored as "b(0)". This also spares the text branch of WriteValue, which
    // looks at the last byte, from ever seeing a count of 0.
    if (sd.cb == 0)
        return true;
    for (unsigned int i = 0; i < sd.cb; ++i) {
        unsigned char b = static_cast<unsigned char>(sd.pb[i]);
        if (b >= 0x20 && b <= 0x7E)
            continue;
        // Only a NUL in last place is tolerated: "ab" with its NUL is text, while the bytes a,
        // NUL, b, NUL are binary because of the NUL at index 1. A lone NUL is text and is stored
        // as "c(0)".
        if (b == 0 && i == sd.cb - 1)
            continue;
        return true;
    }
    return false;
}

unsigned char CRegistry::EncodeDigit(char digit)
{
    if (digit >= '0' && digit <= '9')
        return static_cast<unsigned char>(digit - '0');
    if (digit >= 'A' && digit <= 'F')
        return static_cast<unsigned char>(digit - 'A' + 10);
    return 0;
}

unsigned char CRegistry::EncodeByte(char high, char low)
{
    // The first digit is the upper half: '4' and '1' give (4 << 4) | 1 = 0x41.
    return static_cast<unsigned char>((EncodeDigit(high) << 4) | EncodeDigit(low));
}

char CRegistry::DecodeNibble(unsigned int nibble)
{
    // The mask lets WriteValue pass a whole byte for its lower half: for 0xA7, b >> 4 gives 'A'
    // and b itself gives '7'.
    return grgbHex[nibble & 0x0F];
}

bool CRegistry::ValidSectionName(const std::string& section)
{
    // The length 4 is given explicitly so that the NUL belongs to the searched set; without it the
    // literal would end before the NUL. A "]" would end the name early in LocateKey, and a CR or
    // LF would break the header line.
    return !section.empty() && section.size() <= kMaxSectionName &&
           section.find_first_of(std::string("]\r\n\0", 4)) == std::string::npos;
}

bool CRegistry::ValidValueName(const std::string& valueName)
{
    // An empty name is allowed and gives a line that begins with "=". A leading "[" is refused
    // because LocateValue would take the line for the next section's header.
    return valueName.size() <= kMaxValueName && (valueName.empty() || valueName[0] != '[') &&
           valueName.find_first_of(std::string("=\r\n\0", 4)) == std::string::npos;
}

CRegistry::ErrorType CRegistry::ParseRegKey(const char* pszFullKey, std::string* section, std::string* valueName)
{
    if (pszFullKey == nullptr)
        return EINVAL;
    std::string key(pszFullKey);
    // Only the first "=" splits, so "A=B=C" gives the value name "B=C", which is then refused for
    // its "=". The output strings are assigned only after both names have passed.
    size_t eq = key.find('=');
    std::string s = key.substr(0, eq);
    std::string v = eq == std::string::npos ? std::string() : key.substr(eq + 1);
    if (!ValidSectionName(s) || !ValidValueName(v))
        return EINVAL;
    *section = s;
    *valueName = v;
    return 0;
}

std::string CRegistry::CreateBackupName(const std::string& path, const char* extension)
{
    size_t slash = path.rfind('/');
    size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.rfind('.');
    // The comparison rules out a dot in a directory name as well as a leading dot: in "/a.b/reg"
    // the dot is at 2 and the name starts at 5, so the extension is appended to the whole path.
    if (dot != std::string::npos && dot > nameStart)
        return path.substr(0, dot) + extension;
    return path + extension;
}

// Opens no file and takes no lock; that is left to Open.
CRegistry::CRegistry(const char* pszSpec)
    : hfReg(nullptr), hfTemp(nullptr), szSpec(pszSpec != nullptr ? std::string(pszSpec) : qxPath(kRegistryPath)),
      access(ACCESS_CLOSED), hSemReg(0)
{
}

CRegistry::~CRegistry()
{
    // This closes a temporary file that is still open but does not remove it from the disk; after
    // a swap or DiscardTemp there is nothing left to close.
    CloseTemp();
    Close(false);
}

std::string CRegistry::LockName() const
{
    size_t slash = szSpec.rfind('/');
    std::string base = slash == std::string::npos ? szSpec : szSpec.substr(slash + 1);
    // Only the base name enters the lock name, so registries with the same file name in different
    // directories share one lock.
    return qxPath(std::string(kRegistryLockDir) + "/" + CreateBackupName(base, kLockExtension));
}

CRegistry::ErrorType CRegistry::AccessLock()
{
    // The directory may not exist yet on a fresh machine; made here it is
    // root's, as every writer of the registry runs as root.
    std::string dir = qxPath(kRegistryLockDir);
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
        return lastError();
    std::string lock = LockName();
    int handle = 0;
    ErrorType err = VzaAccessSemaphore(lock.c_str(), &handle);
    if (err != 0) {
        // A lock file planted by someone else blocks every writer until
        // root removes it: say which one.
        log(LOG_ERR, "registry: lock file %s refused (%s)", lock.c_str(),
            err == EPERM    ? "owned neither by this user nor by root"
            : err == EINVAL ? "not a regular file"
            : err == ELOOP  ? "a symbolic link"
                            : strerror(static_cast<int>(err)));
        return err;
    }
    // Set only after success, so that Close finds no handle to give back when the lock file was
    // refused.
    hSemReg = handle;
    return 0;
}

CRegistry::ErrorType CRegistry::Open(unsigned int newAccess)
{
    if (newAccess != ACCESS_READ && newAccess != ACCESS_WRITE)
        return EINVAL;
    if (hfReg != nullptr) {
        (void)fclose(hfReg);   // read only: nothing of it is lost
        hfReg = nullptr;
    }
    // The lock comes before the file is opened. A writer that opened first and waited afterwards
    // would copy an outdated registry and undo the change of the writer before it. When the lock
    // was kept across a swap, hSemReg is not 0 and the lock is not taken a second time.
    if (newAccess == ACCESS_WRITE && hSemReg == 0) {
        ErrorType err = AccessLock();
        if (err != 0) {
            Close(false);
            return err;
        }
        err = VzaAcquireSemaphore(hSemReg, kLockTimeoutMs);
        if (err != 0) {
            Close(false);
            return err;
        }
    }
    hfReg = fopen(szSpec.c_str(), "rbe");
    // Only a missing registry leads to the backup; any other failure, such as EACCES, is returned.
    if (hfReg == nullptr && errno == ENOENT)
        hfReg = fopen(CreateBackupName(szSpec, kBackupExtension).c_str(), "rbe");
    // With both files missing, Open succeeds and hfReg stays null. LocateKey then answers ENOENT
    // and CopyRange has nothing to copy, which is how the first write creates the registry.
    if (hfReg == nullptr && errno != ENOENT) {
        ErrorType err = static_cast<ErrorType>(errno);
        Close(false);
        return err;
    }
    access = newAccess;
    return 0;
}

CRegistry::ErrorType CRegistry::Close(bool keepLock)
{
    if (hfReg != nullptr) {
        (void)fclose(hfReg);   // read only: nothing of it is lost
        hfReg = nullptr;
    }
    access = ACCESS_CLOSED;
    // With keepLock the file is closed but the lock stays, so that no other writer gets in while
    // ReplaceRegistry swaps the files.
    if (!keepLock && hSemReg != 0) {
        VzaReleaseSemaphore(hSemReg);
        VzaEndSemaphoreAccess(hSemReg);
        hSemReg = 0;
    }
    return 0;
}

CRegistry::ErrorType CRegistry::OpenTemp()
{
    if (hfTemp != nullptr)
        CloseTemp();
    mode_t mode = kNewRegistryMode;
    struct stat st;
    // The new file takes over the permission bits of the one it will replace, since the rename
    // would otherwise change them. The mask drops the file type from st_mode.
    if (stat(szSpec.c_str(), &st) == 0)
        mode = st.st_mode & 07777;
    else if (errno != ENOENT)
        return static_cast<ErrorType>(errno);

    // Created afresh: whatever a killed writer (or anybody else) left under
    // the temporary name, a link or a symbolic link included, is never written through.
    std::string temp = CreateBackupName(szSpec, kTempExtension);
    if (unlink(temp.c_str()) != 0 && errno != ENOENT)
        return static_cast<ErrorType>(errno);
    // O_EXCL makes the call fail if the name has appeared again since the unlink. The file starts
    // as 0600, and fchmod then sets the wanted bits exactly, whatever the umask is.
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return static_cast<ErrorType>(errno);
    if (fchmod(fd, mode) != 0) {
        ErrorType err = static_cast<ErrorType>(errno);
        close(fd);
        return err;
    }
    // Once fdopen succeeds the stream owns the descriptor, and fclose closes both; until then each
    // error path has to close fd itself.
    hfTemp = fdopen(fd, "wb");
    if (hfTemp == nullptr) {
        ErrorType err = static_cast<ErrorType>(errno);
        close(fd);
        return err;
    }
    return 0;
}

CRegistry::ErrorType CRegistry::CloseTemp()
{
    if (hfTemp == nullptr)
        return 0;
    ErrorType err = 0;
    if (fflush(hfTemp) != 0)
        err = lastError();
    // The data must reach the disk before the rename, or a crash could leave the registry's name
    // on an incomplete file. After a failed flush the sync is left out.
    if (err == 0 && fsync(fileno(hfTemp)) != 0)
        err = lastError();
    // The stream is closed even after an earlier error, and the first error is the one returned.
    // In either case hfTemp ends up null, so a second call does nothing.
    if (fclose(hfTemp) != 0 && err == 0)
        err = lastError();
    hfTemp = nullptr;
    return err;
}

void CRegistry::DiscardTemp()
{
    if (hfTemp != nullptr) {
        (void)fclose(hfTemp);   // removed below: what it held is thrown away
        hfTemp = nullptr;
    }
    // The name is removed even when hfTemp is null: OpenTemp may have failed after creating the
    // file, and ReplaceRegistry closes the file before the steps that can still fail.
    unlink(CreateBackupName(szSpec, kTempExtension).c_str());
}

// Walks the file line by line from the start; only a "[" as a line's first byte begins a header.
// With two sections of the same name the first one is found, and the second is out of reach.
CRegistry::ErrorType CRegistry::LocateKey(const std::string& section, long* position)
{
    if (hfReg == nullptr)
        return ENOENT;
    rewind(hfReg);
    for (;;) {
        int c = getc(hfReg);
        if (c == EOF)
            return endOfScan(hfReg);
        if (c == '\n')
            continue;
        if (c != '[') {
            ErrorType err = skipLine(hfReg);
            if (err != 0)
                return err;
            continue;
        }
        // The name runs up to "]": at most 127 bytes, and never past the line end.
        std::string name;
        bool closed = false;
        bool lineEnded = false;
        while (name.size() < 128) {
            c = getc(hfReg);
            if (c == EOF)
                return endOfScan(hfReg);
            if (c == ']') {
                closed = true;
                break;
            }
            if (c == '\n') {
                lineEnded = true;
                break;
            }
            name.push_back(static_cast<char>(c));
        }
        // If the LF was already consumed, another skip would swallow the next line, which may
        // itself be a header.
        if (!lineEnded) {
            ErrorType err = skipLine(hfReg);
            if (err != 0)
                return err;
        }
        if (closed && name == section) {
            // The rest of the header line has been skipped, so this is the start of the next line:
            // for "[ABC]" and CR LF at offset 0, the position is 7.
            long pos = ftell(hfReg);
            if (pos < 0)
                return lastError();
            *position = pos;
            return 0;
        }
    }
}

// Expects start to be the beginning of a line, as LocateKey gives it. If a name occurs twice in
// the section, the first one counts.
CRegistry::ErrorType CRegistry::LocateValue(long start, const std::string& valueName, long* position)
{
    if (hfReg == nullptr)
        return ENOENT;
    if (fseek(hfReg, start, SEEK_SET) != 0)
        return lastError();
    for (;;) {
        int c = getc(hfReg);
        if (c == EOF)
            return endOfScan(hfReg);
        // The next header ends the section. A value missing from the file's last section gives
        // ENOENT instead, through endOfScan, so callers have to treat both results as absent.
        if (c == '[')
            return ENODATA;
        if (c == '\r' || c == '\n')
            continue;
        // The name runs up to "="; a line without one is skipped whole.
        std::string name;
        bool found = false;
        bool lineEnded = false;
        for (;;) {
            if (c == '=') {
                found = true;
                break;
            }
            if (c == '\n') {
                lineEnded = true;
                break;
            }
            // Here c is neither "=" nor LF, so the skipLine below still stops at the end of this
            // same line.
            if (name.size() > kMaxValueName)
                break;   // too long to be any stored name
            name.push_back(static_cast<char>(c));
            c = getc(hfReg);
            if (c == EOF)
                return endOfScan(hfReg);
        }
        if (found && name == valueName) {
            long pos = ftell(hfReg);
            if (pos < 0)
                return lastError();
            *position = pos;
            return 0;
        }
        if (!lineEnded) {
            ErrorType err = skipLine(hfReg);
            if (err != 0)
                return err;
        }
    }
}

CRegistry::ErrorType CRegistry::ReadValue(long position, void* buffer, unsigned int size, unsigned int* pcbData)
{
    if (hfReg == nullptr)
        return ENOENT;
    // A null buffer is accepted with size 0, for a caller that wants only the count.
    if (buffer == nullptr && size > 0)
        return EINVAL;
    if (fseek(hfReg, position, SEEK_SET) != 0)
        return lastError();

    // The rest of the line; the data ends at its first CR or LF.
    std::string line;
    int c;
    while ((c = getc(hfReg)) != EOF && c != '\n')
        line.push_back(static_cast<char>(c));
    if (c == EOF && ferror(hfReg))
        return lastError();
    // The CR of the line end is not data, and it must go before the length of the line is compared
    // with the count.
    size_t end = line.find('\r');
    if (end != std::string::npos)
        line.resize(end);

    // The head: type byte, "(", 1 to 19 digits, ")".
    ValueHeaderType head;
    if (line.size() < 2 || line[1] != '(')
        return ENODATA;
    head.bDataType = line[0];
    size_t close = line.find(')', 2);
    // A close of 2 means empty parentheses, as in "c()".
    if (close == std::string::npos || close == 2 || close - 2 > kMaxCountDigits)
        return ENODATA;
    uint64_t count = 0;
    for (size_t i = 2; i < close; ++i) {
        if (line[i] < '0' || line[i] > '9')
            return ENODATA;
        count = count * 10 + static_cast<uint64_t>(line[i] - '0');
    }
    // A count larger than the line holds is a malformed head, never a reason
    // to read into the lines that follow.
    const char* data = line.data() + close + 1;
    size_t available = line.size() - close - 1;
    // Every type byte other than 'b' is read as text.
    bool binary = head.bDataType == 'b';
    uint64_t capacity = binary ? available / 2 : available;
    // The line "b(3)0A1B" has 4 digits after the head, enough for 2 bytes, so its count of 3 is
    // refused. A count smaller than the line holds is accepted: "c(3)abcdef" reads as "abc". The
    // check against UINT_MAX has to come before the cast below.
    if (count > capacity || count > UINT_MAX)
        return ENODATA;
    head.cbData = static_cast<unsigned int>(count);

    unsigned char* out = static_cast<unsigned char*>(buffer);
    if (binary) {
        unsigned int n = head.cbData < size ? head.cbData : size;
        for (unsigned int i = 0; i < n; ++i)
            out[i] = EncodeByte(data[2 * size_t(i)], data[2 * size_t(i) + 1]);
        if (head.cbData < size)
            out[n] = 0;
    } else if (size > 0) {
        // One byte is kept for the NUL: "c(5)hello" read into 4 bytes gives "hel" and a NUL, while
        // the reported count is still 5. The test for size > 0 keeps size - 1 from wrapping
        // around.
        unsigned int n = head.cbData < size - 1 ? head.cbData : size - 1;
        memcpy(out, data, n);
        out[n] = 0;
    }
    // Nothing is written to the buffer or the count before the head has passed all its checks, so
    // an error leaves both as they were.
    if (pcbData != nullptr)
        *pcbData = head.cbData;
    return 0;
}

CRegistry::ErrorType CRegistry::LocateEOF(long* position)
{
    if (hfReg == nullptr) {
        *position = 0;
        return 0;
    }
    if (fseek(hfReg, 0, SEEK_END) != 0)
        return lastError();
    long pos = ftell(hfReg);
    if (pos < 0)
        return lastError();
    *position = pos;
    return 0;
}

CRegistry::ErrorType CRegistry::WriteBytes(const char* bytes, size_t count)
{
    if (hfTemp == nullptr)
        return EBADF;
    // The stream is buffered, so success here does not mean the bytes were written out; a full
    // disk may show up only in FlushTemp or CloseTemp.
    if (count > 0 && fwrite(bytes, 1, count, hfTemp) != count)
        return lastError();
    return 0;
}

CRegistry::ErrorType CRegistry::FlushTemp()
{
    if (hfTemp == nullptr)
        return EBADF;
    if (fflush(hfTemp) != 0)
        return lastError();
    return 0;
}

// Copies the registry bytes [from, to) (to < 0: up to the end) into the
// temporary file and reports the last byte copied (-1 when none).
CRegistry::ErrorType CRegistry::CopyRange(long from, long to, int* lastByte)
{
    *lastByte = -1;
    // Without a registry only an empty or open-ended range from 0 makes sense, as in AddKeyValue's
    // copy of the whole file. The result is then 0 with lastByte at -1.
    if (hfReg == nullptr)
        return (from == 0 && to <= 0) ? 0 : static_cast<ErrorType>(EINVAL);
    std::unique_ptr<char[]> chunk(new (std::nothrow) char[kCopyChunk]);
    if (!chunk)
        return ENOMEM;
    if (fseek(hfReg, from, SEEK_SET) != 0)
        return lastError();
    // For an open-ended copy the limit is never meant to be reached; the short read at the end of
    // the file ends the loop. A file of 10000 bytes is copied as 4096, 4096 and 1808.
    long left = to < 0 ? LONG_MAX : to - from;
    while (left > 0) {
        size_t want = static_cast<size_t>(left) < kCopyChunk ? static_cast<size_t>(left) : kCopyChunk;
        size_t got = fread(chunk.get(), 1, want, hfReg);
        if (got > 0) {
            ErrorType err = WriteBytes(chunk.get(), got);
            if (err != 0)
                return err;
            *lastByte = static_cast<unsigned char>(chunk[got - 1]);
            left -= static_cast<long>(got);
        }
        if (got < want) {
            if (ferror(hfReg))
                return lastError();
            // The file ended before the range did: it changed under us.
            return to < 0 ? 0 : static_cast<ErrorType>(EIO);
        }
    }
    return 0;
}

CRegistry::ErrorType CRegistry::WriteValue(_sdType_ sd)
{
    if (sd.cb > 0 && sd.pb == nullptr)
        return EINVAL;
    std::string text;
    // The form follows from the bytes alone, so replacing a value can change its type. The bytes
    // 0x0A 0xFF become "b(2)0AFF".
    if (DataIsBinary(sd)) {
        text = "b(" + std::to_string(sd.cb) + ")";
        text.reserve(text.size() + 2 * static_cast<size_t>(sd.cb));
        for (unsigned int i = 0; i < sd.cb; ++i) {
            unsigned char b = static_cast<unsigned char>(sd.pb[i]);
            text.push_back(DecodeNibble(b >> 4));
            text.push_back(DecodeNibble(b));
        }
    } else {
        // DataIsBinary has ruled out a count of 0, so the last byte exists. A closing NUL is not
        // stored or counted, so a string written with its NUL reads back with a count one smaller.
        unsigned int n = sd.pb[sd.cb - 1] == '\0' ? sd.cb - 1 : sd.cb;
        text = "c(" + std::to_string(n) + ")";
        text.append(sd.pb, n);
    }
    return WriteBytes(text.data(), text.size());
}

// Builds the new file from three parts: everything up to the "=", the new value, and everything
// from the old value's line end on.
CRegistry::ErrorType CRegistry::ReplaceValue(long position, _sdType_ sd)
{
    int last;
    ErrorType err = CopyRange(0, position, &last);
    if (err == 0)
        err = WriteValue(sd);
    if (err != 0)
        return err;
    // Skip the old value up to its line end (whatever its count claims).
    if (fseek(hfReg, position, SEEK_SET) != 0)
        return lastError();
    int c;
    while ((c = getc(hfReg)) != EOF && c != '\r' && c != '\n') {
    }
    if (c == EOF && ferror(hfReg))
        return lastError();
    long rest = ftell(hfReg);
    if (rest < 0)
        return lastError();
    // The line end was read and has to be copied too, so the offset steps back over it. For
    // "X=c(1)5" and CR LF at offset 0, the CR is at 7, ftell gives 8 and rest becomes 7. At EOF no
    // byte was consumed and the offset already is the end.
    if (c != EOF)
        --rest;
    err = CopyRange(rest, -1, &last);
    if (err == 0)
        err = FlushTemp();
    return err;
}

CRegistry::ErrorType CRegistry::AddValue(long position, const std::string& valueName, _sdType_ sd)
{
    if (!ValidValueName(valueName))
        return EINVAL;
    int last;
    // The first part ends just after the header line, so the new line lands directly below the
    // header. Each following step runs only while err is 0, so the first error is the one
    // returned.
    ErrorType err = CopyRange(0, position, &last);
    // A header on the file's last line without a line end gets one first.
    if (err == 0 && last != -1 && last != '\n')
        err = WriteBytes("\r\n", 2);
    if (err == 0)
        err = WriteBytes(valueName.data(), valueName.size());
    if (err == 0)
        err = WriteBytes("=", 1);
    if (err == 0)
        err = WriteValue(sd);
    if (err == 0)
        err = WriteBytes("\r\n", 2);
    if (err == 0)
        err = CopyRange(position, -1, &last);
    if (err == 0)
        err = FlushTemp();
    return err;
}

CRegistry::ErrorType CRegistry::AddKeyValue(const std::string& section, const std::string& valueName, _sdType_ sd)
{
    if (!ValidSectionName(section) || !ValidValueName(valueName))
        return EINVAL;
    int last;
    // Without a registry this copies nothing and last stays -1, so the new file begins with the
    // empty line from head.
    ErrorType err = CopyRange(0, -1, &last);
    // A last line without a line end gets one before the empty line.
    if (err == 0 && last != -1 && last != '\n')
        err = WriteBytes("\r\n", 2);
    std::string head = "\r\n[" + section + "]\r\n" + valueName + "=";
    if (err == 0)
        err = WriteBytes(head.data(), head.size());
    if (err == 0)
        err = WriteValue(sd);
    if (err == 0)
        err = WriteBytes("\r\n", 2);
    if (err == 0)
        err = FlushTemp();
    return err;
}

CRegistry::ErrorType CRegistry::ReplaceRegistry(bool reopen)
{
    if (hfTemp == nullptr)
        return EBADF;
    const std::string temp = CreateBackupName(szSpec, kTempExtension);
    const std::string backup = CreateBackupName(szSpec, kBackupExtension);
    // Saved now because Close sets access to ACCESS_CLOSED.
    const unsigned int previousAccess = access;

    // Comes before any renaming: if the new content cannot be brought to disk, the registry and
    // its backup are still untouched.
    ErrorType err = CloseTemp();
    if (err != 0)
        return err;
    Close(true);

    // The current registry becomes the backup by a second name, so that
    // registry.ini never disappears. Without a registry (a first write, or
    // one restored from the backup) the backup stays as it is.
    struct stat st;
    if (lstat(szSpec.c_str(), &st) == 0) {
        // link does not overwrite an existing name, so the old backup has to go first. For that
        // moment there is no backup, but the registry itself is in place.
        if (unlink(backup.c_str()) != 0 && errno != ENOENT)
            return static_cast<ErrorType>(errno);
        if (link(szSpec.c_str(), backup.c_str()) != 0 && errno != ENOENT)
            return static_cast<ErrorType>(errno);
    } else if (errno != ENOENT) {
        return static_cast<ErrorType>(errno);
    }
    // rename replaces the name in one step, so a reader opens either the old or the new file. The
    // old content lives on under the backup's name, and a reader that already has it open can go
    // on reading.
    if (rename(temp.c_str(), szSpec.c_str()) != 0)
        return static_cast<ErrorType>(errno);
    // The new registry is in place and every reader finds the value: a
    // directory that cannot be synced leaves the rename to the file
    // system's own schedule, but the value is stored all the same.
    ErrorType syncErr = static_cast<ErrorType>(syncDirectoryOf(szSpec, directorySync));
    if (syncErr != 0)
        log(LOG_WARNING, "registry: %s replaced, but its directory could not be synced (errno=%u)", szSpec.c_str(),
            syncErr);

    if (reopen && previousAccess != ACCESS_CLOSED)
        return Open(previousAccess);
    return 0;
}

extern "C" ErrorType GetRegData(const char* pszFullKey, void* pData, unsigned int sDataMax)
{
    return GetRegDataEx(pszFullKey, pData, sDataMax, nullptr);
}

extern "C" ErrorType GetRegDataEx(const char* pszFullKey, void* pData, unsigned int sDataMax, unsigned int* pcbData)
{
    std::string section;
    std::string valueName;
    ErrorType err = CRegistry::ParseRegKey(pszFullKey, &section, &valueName);
    if (err != 0)
        return err;
    CRegistry registry(nullptr);
    // No lock is needed for reading: the registry is replaced as a whole and never rewritten in
    // place, so the open stream keeps one consistent state for all three steps below.
    err = registry.Open(CRegistry::ACCESS_READ);
    if (err != 0)
        return err;
    long sectionPos = 0;
    long valuePos = 0;
    err = registry.LocateKey(section, &sectionPos);
    if (err == 0)
        err = registry.LocateValue(sectionPos, valueName, &valuePos);
    if (err == 0)
        err = registry.ReadValue(valuePos, pData, sDataMax, pcbData);
    registry.Close(false);
    return err;
}

extern "C" ErrorType SetRegData(const char* pszFullKey, const void* pData, unsigned long sData)
{
    // The count is kept as an unsigned int, so a longer value is refused here before the cast
    // below could cut it.
    if ((pData == nullptr && sData > 0) || sData > UINT_MAX)
        return EINVAL;
    std::string section;
    std::string valueName;
    ErrorType err = CRegistry::ParseRegKey(pszFullKey, &section, &valueName);
    if (err != 0)
        return err;

    CRegistry registry(nullptr);
    err = registry.Open(CRegistry::ACCESS_WRITE);
    if (err != 0)
        return err;
    // The temporary name is the same for every writer of this registry, so it may be touched only
    // after Open has obtained the lock.
    err = registry.OpenTemp();
    if (err == 0) {
        CRegistry::_sdType_ sd;
        sd.pb = static_cast<const char*>(pData);
        sd.cb = static_cast<unsigned int>(sData);
        long sectionPos = 0;
        long valuePos = 0;
        err = registry.LocateKey(section, &sectionPos);
        // Three cases: no such section, or no registry at all, appends a new section; a section
        // without the value gets a new line; an existing value is replaced where it stands. Other
        // errors fall through to the discard.
        if (err == ENOENT) {
            err = registry.AddKeyValue(section, valueName, sd);
        } else if (err == 0) {
            err = registry.LocateValue(sectionPos, valueName, &valuePos);
            if (err == ENOENT || err == ENODATA)
                err = registry.AddValue(sectionPos, valueName, sd);
            else if (err == 0)
                err = registry.ReplaceValue(valuePos, sd);
        }
    }
    if (err == 0)
        err = registry.ReplaceRegistry(false);
    // Still under the lock: the next writer starts from a clean slate.
    if (err != 0)
        registry.DiscardTemp();
    // Releases the lock last, on success as well as on failure.
    registry.Close(false);
    return err;
}
