#include "qxevtapi.h"
#include "qxevtsim.h"

#include "lockfile.h"
#include "log.h"
#include "qxpaths.h"
#include "rootpath.h"

#include <atomic>
#include <cctype>
#include <cstddef>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Files of the state directory:
//   sel.lock   fcntl lock taken by every call
//   sel.log    two header slots, then the records (StoredRecord each, oldest
//              first) at fixed positions, so that a record is read by its
//              position alone
//   sel.marks  one CursorSlot per bookmark name, moved in place
//
// The failure switches sit in the first header slot past the header, at
// FAILURE_AT: a word of qxevtsim::Failure bits, written in place, so that
// a read sees them in the map.
//
// Every record carries a serial number that only grows, also across clears
// (the header keeps the serial of the record before row 0). The record id is
// derived from it, and a cursor is the serial of the last record returned
// under its name, so a cleared log needs no renumbering and every cursor of
// a cleared log starts again at the oldest record.
//
// The header is written in the slot the previous write did not use, with a
// generation that grows, and is synced after the record it counts: a writer
// that dies at any point leaves the last complete header, and records past
// its count are ignored and overwritten by the next append.
//
// sel.log has room for every record from its creation on (a sparse file), so
// that readers map it once per process and read without the lock: a record
// a header counts changes only after a newer header was stored (a clear
// comes first), so a copy of a record taken while both header slots stayed
// as they were is the record that header counts. A read that sees the slots
// move retries, and after a few tries reads under the lock. Writers take the
// lock and keep their order; the file never shrinks below its full size, so
// a mapped read never touches a page the file does not have.

namespace {

const uint32_t RECORD_MAGIC = 0x4C455851;   // "QXEL"
const uint32_t HEADER_MAGIC = 0x48455851;   // "QXEH"
const uint32_t CURSOR_MAGIC = 0x43455851;   // "QXEC"
const uint32_t MAX_RECORD_ID = 0xFFFE;      // 0 and 0xFFFF are reserved
const size_t MAX_BOOKMARK = 128;
const int LOCK_TIMEOUT_MS = 10000;
const off_t LOG_SIZE = qxevtsim::RECORDS_START + static_cast<off_t>(QXEL_CAPACITY) * qxevtsim::RECORD_SIZE;
const int MAPPED_TRIES = 8;
const off_t FAILURE_AT = 256;   // in the first header slot, past the header

#pragma pack(push, 1)
struct StoredRecord {
    uint32_t magic;
    uint32_t checksum;   // over everything after this field
    uint64_t serial;
    Sel sel;
    char text[256];
};

struct Header {
    uint32_t magic;
    uint32_t checksum;     // over everything after this field
    uint64_t generation;   // the newer of the two slots holds the log's state
    uint64_t serialBase;   // serial of the record before row 0
    uint32_t count;
    uint32_t eraseTime;
    uint32_t recordSize;
    uint32_t reserved;
};

// The serial sits in a 16-byte block of its own, inside one disk sector, so
// that moving a cursor rewrites those 16 bytes and nothing else.
struct CursorSlot {
    uint32_t magic;
    uint32_t nameChecksum;
    char name[MAX_BOOKMARK + 1];   // NUL-padded
    char unused[240 - 8 - (MAX_BOOKMARK + 1)];
    uint64_t serial;
    uint32_t serialChecksum;
    uint32_t reserved;
};
#pragma pack(pop)
static_assert(sizeof(StoredRecord) == qxevtsim::RECORD_SIZE, "record size is part of the file format");
static_assert(sizeof(Header) <= qxevtsim::HEADER_SLOT_SIZE, "a header fits its slot");
static_assert(sizeof(CursorSlot) == 256, "cursor slot size is part of the file format");
static_assert(offsetof(CursorSlot, serial) == 240, "the serial block does not cross a sector");

std::mutex processMutex;   // fcntl locks do not separate threads of one process
std::atomic<unsigned long long> bytesReadSoFar(0);
std::atomic<unsigned long long> locksTaken(0);

// FNV-1a over 64-bit words (the tail byte by byte), folded to 32 bits:
// every read checks a record, so the check must cost little.
uint32_t fnv(const void* data, size_t size, uint32_t seed = 2166136261u)
{
    const unsigned char* p = static_cast<const unsigned char*>(data);
    uint64_t h = 14695981039346656037ull ^ seed;
    size_t i = 0;
    for (; i + 32 <= size; i += 32) {
        uint64_t a, b, c, d;
        memcpy(&a, p + i, 8);
        memcpy(&b, p + i + 8, 8);
        memcpy(&c, p + i + 16, 8);
        memcpy(&d, p + i + 24, 8);
        h = (h ^ a) * 1099511628211ull;
        h = (h ^ b) * 1099511628211ull;
        h = (h ^ c) * 1099511628211ull;
        h = (h ^ d) * 1099511628211ull;
    }
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        memcpy(&word, p + i, sizeof word);
        h ^= word;
        h *= 1099511628211ull;
    }
    for (; i < size; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return static_cast<uint32_t>(h ^ (h >> 32));
}

uint32_t checksumOf(const StoredRecord& r)
{
    return fnv(reinterpret_cast<const char*>(&r) + 8, sizeof r - 8);
}

uint32_t checksumOf(const Header& h)
{
    return fnv(reinterpret_cast<const char*>(&h) + 8, sizeof h - 8);
}

uint32_t serialChecksum(uint64_t serial)
{
    return fnv(&serial, sizeof serial, CURSOR_MAGIC);
}

uint16_t idOfSerial(uint64_t serial)
{
    return static_cast<uint16_t>((serial - 1) % MAX_RECORD_ID + 1);
}

off_t recordOffset(uint64_t row)
{
    return static_cast<off_t>(qxevtsim::RECORDS_START + row * qxevtsim::RECORD_SIZE);
}

std::string fileIn(const std::string& dir, const char* name)
{
    std::string path;
    path.reserve(dir.size() + 1 + strlen(name));
    path += dir;
    path += '/';
    path += name;
    return path;
}

std::string fileInState(const char* name)
{
    return fileIn(qxevtsim::stateDir(), name);
}

// The files of the state directory, named once per process (and again when
// a test fixture moves the root): every call uses them, and building them
// was most of what a read cost.
struct StatePaths {
    unsigned long generation = 0;
    std::string dir, lock, log, marks;
};

const StatePaths& statePaths()
{
    thread_local StatePaths paths;
    unsigned long generation = qxRootGeneration();
    if (paths.lock.empty() || paths.generation != generation) {
        std::string dir = qxevtsim::stateDir();
        paths.lock = fileIn(dir, "sel.lock");
        paths.log = fileIn(dir, "sel.log");
        paths.marks = fileIn(dir, "sel.marks");
        paths.dir = std::move(dir);
        paths.generation = generation;
    }
    return paths;
}

int failureIn(const char* wordAt)
{
    uint32_t word;
    memcpy(&word, wordAt, sizeof word);
    return static_cast<int>(word & qxevtsim::FAIL_ALL);
}

// The failure switches as the log file holds them (none without a file).
int failureOf(const std::string& logFile)
{
    int fd = open(logFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return qxevtsim::FAIL_NONE;
    char word[4] = {0, 0, 0, 0};
    ssize_t n = pread(fd, word, sizeof word, FAILURE_AT);
    close(fd);
    return n == static_cast<ssize_t>(sizeof word) ? failureIn(word) : qxevtsim::FAIL_NONE;
}

// Creates the state directory and whatever is missing above it (a fresh
// QX_ROOT tree has none of them).
int ensureStateDir(const std::string& dir)
{
    struct stat st;
    if (stat(dir.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    for (size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos != dir.size() && dir[pos] != '/')
            continue;
        std::string part = dir.substr(0, pos);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return errno;
    }
    return 0;
}

// Reads up to size bytes at offset; returns the count read or -1.
ssize_t readAt(int fd, void* buffer, size_t size, off_t offset)
{
    char* p = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < size) {
        ssize_t n = pread(fd, p + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    bytesReadSoFar += done;
    return static_cast<ssize_t>(done);
}

// 0 or an errno.
int writeAt(int fd, const void* buffer, size_t size, off_t offset)
{
    const char* p = static_cast<const char*>(buffer);
    while (size > 0) {
        ssize_t n = pwrite(fd, p, size, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        p += n;
        offset += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

// Holds the log's lock for one call: the process mutex and the fcntl lock.
class LogLock {
public:
    LogLock() : guard(processMutex) {}
    ~LogLock()
    {
        if (fd >= 0)
            close(fd);   // releases the fcntl lock
    }
    LogLock(const LogLock&) = delete;
    LogLock& operator=(const LogLock&) = delete;

    int acquire(short type)
    {
        paths = &statePaths();
        const std::string& path = paths->lock;
        fd = qxOpenLockFile(path, 0600);
        if (fd < 0 && errno == ENOENT) {
            // A fresh tree: the state directory comes with the first call.
            int err = ensureStateDir(paths->dir);
            if (err != 0) {
                log(LOG_WARNING, "event log: cannot create %s (errno=%d)", paths->dir.c_str(), err);
                return QXEL_ERR_IO;
            }
            fd = qxOpenLockFile(path, 0600);
        }
        if (fd < 0) {
            if (errno == EINVAL || errno == EPERM)
                log(LOG_WARNING, "event log: lock file %s refused (not a regular file of ours)", path.c_str());
            else
                log(LOG_WARNING, "event log: cannot open lock file %s (errno=%d)", path.c_str(), errno);
            return QXEL_ERR_IO;
        }
        ++locksTaken;
        int err = qxLockWithDeadline(fd, type, LOCK_TIMEOUT_MS);
        if (err == 0)
            return QXEL_SUCCESS;
        log(LOG_WARNING, "event log: cannot lock %s (errno=%d)", path.c_str(), err);
        return QXEL_ERR_IO;
    }

    // The files of the state directory the lock was taken in.
    const StatePaths& files() const { return *paths; }
    bool failing(int kind) const { return (failureOf(paths->log) & kind) != 0; }

private:
    std::lock_guard<std::mutex> guard;
    int fd = -1;
    const StatePaths* paths = nullptr;
};

// An open state file, closed when it goes.
class File {
public:
    File() = default;
    ~File()
    {
        if (fd >= 0)
            close(fd);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    int fd = -1;
};

// The log as its header describes it.
struct LogState {
    Header header;
    bool stored = false;   // false: no header yet (a log never written)
};

bool validHeader(const Header& h)
{
    return h.magic == HEADER_MAGIC && h.checksum == checksumOf(h) && h.recordSize == qxevtsim::RECORD_SIZE &&
           h.count <= static_cast<uint32_t>(QXEL_CAPACITY);
}

// Opens the log (writable: created when missing) and reads its header. A
// log without a file, or whose file holds no header and no first record
// (one created by a writer that died before its first header), is empty; a
// file with records but no header that checks out is damage and is left
// alone.
int openLog(const LogLock& lock, File& file, LogState& state, bool writable)
{
    memset(&state.header, 0, sizeof state.header);
    state.stored = false;
    const std::string& path = lock.files().log;
    int flags = (writable ? O_RDWR | O_CREAT : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC;
    file.fd = open(path.c_str(), flags, 0644);
    if (file.fd < 0) {
        if (!writable && errno == ENOENT)
            return QXEL_SUCCESS;
        log(LOG_WARNING, "event log: cannot open %s (errno=%d)", path.c_str(), errno);
        return QXEL_ERR_IO;
    }
    char slots[qxevtsim::HEADER_SLOT_SIZE + sizeof(Header)];
    memset(slots, 0, sizeof slots);
    ssize_t n = readAt(file.fd, slots, sizeof slots, 0);
    if (n < 0) {
        log(LOG_WARNING, "event log: cannot read %s (errno=%d)", path.c_str(), errno);
        return QXEL_ERR_IO;
    }
    for (int i = 0; i < 2; ++i) {
        Header h;
        memcpy(&h, slots + size_t(i) * qxevtsim::HEADER_SLOT_SIZE, sizeof h);
        if (validHeader(h) && (!state.stored || h.generation > state.header.generation)) {
            state.header = h;
            state.stored = true;
        }
    }
    if (state.stored)
        return QXEL_SUCCESS;
    uint32_t magic = 0;
    n = readAt(file.fd, &magic, sizeof magic, qxevtsim::RECORDS_START);
    if (n < 0) {
        log(LOG_WARNING, "event log: cannot read %s (errno=%d)", path.c_str(), errno);
        return QXEL_ERR_IO;
    }
    if (magic == RECORD_MAGIC) {
        log(LOG_WARNING, "event log: %s has records but no readable header", path.c_str());
        return QXEL_ERR_IO;
    }
    return QXEL_SUCCESS;
}

// Gives a log file that is shorter than the whole log (a new one, or one
// written before the file kept room for every record) its full size, so
// that readers may map it. The records it has stay where they are.
int growToFullSize(int fd, const std::string& path)
{
    struct stat st;
    if (fstat(fd, &st) != 0) {
        log(LOG_WARNING, "event log: cannot examine %s (errno=%d)", path.c_str(), errno);
        return QXEL_ERR_IO;
    }
    if (st.st_size >= LOG_SIZE)
        return QXEL_SUCCESS;
    if (ftruncate(fd, LOG_SIZE) != 0) {
        log(LOG_WARNING, "event log: cannot give %s room for every record (errno=%d)", path.c_str(), errno);
        return QXEL_ERR_IO;
    }
    return QXEL_SUCCESS;
}

// Stores a new state of the log in the slot not holding the current one,
// and syncs it: once this returns, the state stands.
int storeHeader(int fd, LogState& state)
{
    Header h = state.header;
    h.magic = HEADER_MAGIC;
    h.recordSize = qxevtsim::RECORD_SIZE;
    h.generation = state.header.generation + 1;
    h.checksum = checksumOf(h);
    off_t at = static_cast<off_t>((h.generation % 2) * qxevtsim::HEADER_SLOT_SIZE);
    int err = writeAt(fd, &h, sizeof h, at);
    if (err == 0 && fdatasync(fd) != 0)
        err = errno;
    if (err != 0) {
        log(LOG_WARNING, "event log: cannot write its header (errno=%d)", err);
        return QXEL_ERR_IO;
    }
    state.header = h;
    state.stored = true;
    return QXEL_SUCCESS;
}

uint64_t lastSerial(const Header& h)
{
    return h.serialBase + h.count;
}

// Reads the record at row and checks it: its checksum and the serial its
// position gives. QXEL_ERR_NOT_FOUND past the newest record.
int readRecord(int fd, const Header& h, uint64_t row, StoredRecord& r)
{
    if (fd < 0 || row >= h.count)
        return QXEL_ERR_NOT_FOUND;
    ssize_t n = readAt(fd, &r, sizeof r, recordOffset(row));
    if (n != static_cast<ssize_t>(sizeof r) || r.magic != RECORD_MAGIC || r.checksum != checksumOf(r) ||
        r.serial != h.serialBase + row + 1) {
        log(LOG_WARNING, "event log: record %llu cannot be read (%s)", static_cast<unsigned long long>(row),
            n < 0 ? "read error" : "damaged");
        return QXEL_ERR_IO;
    }
    r.text[sizeof r.text - 1] = '\0';
    return QXEL_SUCCESS;
}

bool validBookmark(const char* name)
{
    if (name == nullptr)
        return false;
    size_t n = strnlen(name, MAX_BOOKMARK + 1);
    if (n == 0 || n > MAX_BOOKMARK)
        return false;
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c <= 0x20 || c >= 0x7F)
            return false;
    }
    return true;
}

// Every byte of evt is set: the record, its text, zero for the rest. The
// reads of a walk do this once per record, so nothing is written twice.
void fillEvent(const StoredRecord& r, EvtStruct* evt)
{
    static_assert(offsetof(EvtStruct, szEventString) == offsetof(EvtStruct, szAddString) + sizeof evt->szAddString,
                  "the fields after the text follow it");
    evt->selEntry = r.sel;
    evt->convertedReading = 0;
    evt->convertedThreshold = 0;
    memcpy(evt->szAddString, r.text, sizeof evt->szAddString);
    evt->szAddString[sizeof evt->szAddString - 1] = '\0';
    memset(evt->szEventString, 0, sizeof *evt - offsetof(EvtStruct, szEventString));
}

// The log file mapped for reading without the lock, kept per thread for the
// life of the process: it follows the root (the path) and a file that was
// replaced (its inode).
class MappedLog {
public:
    MappedLog() = default;
    ~MappedLog() { drop(); }
    MappedLog(const MappedLog&) = delete;
    MappedLog& operator=(const MappedLog&) = delete;

    enum Status { MAPPED, NO_FILE, UNUSABLE };

    // Makes the map follow the file at path; UNUSABLE leaves the read to the
    // lock (a file that is short and cannot be grown, a failed map). While
    // the path names the mapped file, a check costs one fstat: a file
    // removed or replaced has no link left. Without `check` the map found
    // by the last check stands (the reads of one walk after its first).
    Status follow(const std::string& path, bool check = true)
    {
        if (base != nullptr && !check && path == mappedPath)
            return MAPPED;
        struct stat st;
        if (base != nullptr && path == mappedPath && fstat(fd, &st) == 0 && st.st_nlink > 0 && st.st_size >= LOG_SIZE)
            return MAPPED;
        drop();
        if (stat(path.c_str(), &st) != 0)
            return errno == ENOENT ? NO_FILE : UNUSABLE;
        if (!S_ISREG(st.st_mode))
            return UNUSABLE;
        if (st.st_size < LOG_SIZE && !growUnderLock())
            return UNUSABLE;
        fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return errno == ENOENT ? NO_FILE : UNUSABLE;
        // Checked on the descriptor that is mapped: the file may have
        // changed since the stat.
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < LOG_SIZE) {
            drop();
            return UNUSABLE;
        }
        void* map = mmap(nullptr, static_cast<size_t>(LOG_SIZE), PROT_READ, MAP_SHARED, fd, 0);
        if (map == MAP_FAILED) {
            log(LOG_WARNING, "event log: cannot map %s (errno=%d)", path.c_str(), errno);
            drop();
            return UNUSABLE;
        }
        base = static_cast<const char*>(map);
        mappedPath = path;
        return MAPPED;
    }

    int failure() const { return failureIn(base + FAILURE_AT); }

    // Whether the first record slot holds a record (a log without a header
    // that checks out is empty only when it does not).
    bool firstSlotUsed() const
    {
        uint32_t magic;
        memcpy(&magic, base + qxevtsim::RECORDS_START, sizeof magic);
        return magic == RECORD_MAGIC;
    }

    // Both header slots as they are now.
    void slots(Header (&out)[2]) const
    {
        memcpy(&out[0], base, sizeof(Header));
        memcpy(&out[1], base + qxevtsim::HEADER_SLOT_SIZE, sizeof(Header));
        bytesReadSoFar += 2 * sizeof(Header);
        std::atomic_thread_fence(std::memory_order_acquire);
    }

    void record(uint64_t row, StoredRecord& r) const
    {
        memcpy(&r, base + recordOffset(row), sizeof r);
        bytesReadSoFar += sizeof r;
        std::atomic_thread_fence(std::memory_order_acquire);
    }

    // The newer valid slot of a copy of both; a copy equal to the last one
    // that checked out is not checked again.
    bool newest(const Header (&seen)[2], Header& h)
    {
        if (!lastSlots.empty() && memcmp(seen, lastSlots.data(), sizeof seen) == 0) {
            h = lastNewest;
            return true;
        }
        bool found = false;
        for (const Header& slot : seen) {
            if (validHeader(slot) && (!found || slot.generation > h.generation)) {
                h = slot;
                found = true;
            }
        }
        if (found) {
            lastSlots.assign(reinterpret_cast<const char*>(seen), sizeof seen);
            lastNewest = h;
        }
        return found;
    }

private:
    void drop()
    {
        if (base != nullptr)
            munmap(const_cast<char*>(base), static_cast<size_t>(LOG_SIZE));
        base = nullptr;
        if (fd >= 0)
            close(fd);
        fd = -1;
        mappedPath.clear();
        lastSlots.clear();
    }

    static bool growUnderLock()
    {
        LogLock lock;
        if (lock.acquire(F_WRLCK) != QXEL_SUCCESS)
            return false;
        File file;
        file.fd = open(lock.files().log.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        return file.fd >= 0 && growToFullSize(file.fd, lock.files().log) == QXEL_SUCCESS;
    }

    const char* base = nullptr;
    int fd = -1;
    std::string mappedPath;
    std::string lastSlots;   // the header slots that last checked out
    Header lastNewest = {};
};

MappedLog& mappedLog()
{
    thread_local MappedLog mapped;
    return mapped;
}

// Outcome of a read from the map: the answer stands, or the read is to be
// done under the lock.
enum MappedOutcome { ANSWERED, UNDER_LOCK };

// Reads the log's state and, when wanted (the row pick returns from the
// header), one record from the map without the lock. pick returns the row
// to read, or sets rc and returns -1 when the header alone answers.
template <class Pick>
MappedOutcome readMapped(LogState& state, Pick pick, StoredRecord* r, int& rc, bool checkFile = true)
{
    MappedLog& mapped = mappedLog();
    MappedLog::Status status = mapped.follow(statePaths().log, checkFile);
    if (status == MappedLog::UNUSABLE)
        return UNDER_LOCK;
    if (status == MappedLog::MAPPED && (mapped.failure() & qxevtsim::FAIL_READ) != 0) {
        rc = QXEL_ERR_SIMULATED;
        return ANSWERED;
    }
    for (int attempt = 0; attempt < MAPPED_TRIES; ++attempt) {
        Header before[2], after[2];
        rc = QXEL_SUCCESS;
        if (status == MappedLog::MAPPED) {
            mapped.slots(before);
            state.stored = mapped.newest(before, state.header);
        } else {
            state.stored = false;
        }
        if (!state.stored) {
            // No file, or none of its header slots checks out: a log never
            // written, unless it has records (damage, which the lock reports).
            if (status == MappedLog::MAPPED && mapped.firstSlotUsed())
                return UNDER_LOCK;
            memset(&state.header, 0, sizeof state.header);
            if (r != nullptr && pick(state.header, rc) >= 0)
                rc = QXEL_ERR_NOT_FOUND;
            return ANSWERED;
        }
        if (r == nullptr)
            return ANSWERED;
        int64_t row = pick(state.header, rc);
        if (row < 0)
            return ANSWERED;
        if (static_cast<uint64_t>(row) >= state.header.count) {
            rc = QXEL_ERR_NOT_FOUND;
            return ANSWERED;
        }
        mapped.record(static_cast<uint64_t>(row), *r);
        mapped.slots(after);
        if (memcmp(before, after, sizeof before) != 0)
            continue;   // a writer moved on meanwhile
        if (r->magic != RECORD_MAGIC || r->checksum != checksumOf(*r) ||
            r->serial != state.header.serialBase + static_cast<uint64_t>(row) + 1)
            return UNDER_LOCK;   // damage: the locked read reports it
        r->text[sizeof r->text - 1] = '\0';
        return ANSWERED;
    }
    return UNDER_LOCK;
}

// A bookmark's place in sel.marks.
struct Cursor {
    off_t slot = -1;   // byte offset of its slot; -1: the name has none yet
    off_t end = 0;     // where a new slot goes
    uint64_t serial = 0;
};

int findCursor(int fd, const char* name, Cursor& cursor)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return QXEL_ERR_IO;
    off_t whole = st.st_size - st.st_size % static_cast<off_t>(sizeof(CursorSlot));
    cursor.end = whole;
    std::vector<CursorSlot> slots(static_cast<size_t>(whole) / sizeof(CursorSlot));
    if (!slots.empty() &&
        readAt(fd, slots.data(), slots.size() * sizeof(CursorSlot), 0) != static_cast<ssize_t>(whole)) {
        log(LOG_WARNING, "event log: cannot read the bookmarks (errno=%d)", errno);
        return QXEL_ERR_IO;
    }
    for (size_t i = 0; i < slots.size(); ++i) {
        const CursorSlot& s = slots[i];
        if (s.magic != CURSOR_MAGIC || s.nameChecksum != fnv(s.name, sizeof s.name))
            continue;   // a slot whose creation was cut short: its name comes again
        if (strncmp(s.name, name, sizeof s.name) != 0)
            continue;
        cursor.slot = static_cast<off_t>(i * sizeof(CursorSlot));
        if (s.serialChecksum == serialChecksum(s.serial))
            cursor.serial = s.serial;
        else
            log(LOG_WARNING, "event log: bookmark %s is damaged; it starts again at the oldest record", name);
        return QXEL_SUCCESS;
    }
    return QXEL_SUCCESS;
}

// Moves the cursor to serial and syncs it: one block in place, or a new
// slot for a name never used before.
int moveCursor(int fd, const char* name, Cursor& cursor, uint64_t serial)
{
    int err;
    if (cursor.slot >= 0) {
        struct {
            uint64_t serial;
            uint32_t checksum;
            uint32_t reserved;
        } block = {serial, serialChecksum(serial), 0};
        static_assert(sizeof block == 16, "the serial block of a cursor slot");
        err = writeAt(fd, &block, sizeof block, cursor.slot + static_cast<off_t>(offsetof(CursorSlot, serial)));
    } else {
        CursorSlot s;
        memset(&s, 0, sizeof s);
        s.magic = CURSOR_MAGIC;
        memcpy(s.name, name, strnlen(name, MAX_BOOKMARK));
        s.nameChecksum = fnv(s.name, sizeof s.name);
        s.serial = serial;
        s.serialChecksum = serialChecksum(serial);
        err = writeAt(fd, &s, sizeof s, cursor.end);
        if (err == 0)
            cursor.slot = cursor.end;
    }
    if (err == 0 && fdatasync(fd) != 0)
        err = errno;
    if (err != 0) {
        log(LOG_WARNING, "event log: cannot store a bookmark (errno=%d)", err);
        return QXEL_ERR_IO;
    }
    cursor.serial = serial;
    return QXEL_SUCCESS;
}

struct SdrEntry {
    uint8_t sensorType;
    uint8_t sensorNumber;
    const char* text;
};

// The sensors of the simulated board.
const SdrEntry SDR_TABLE[] = {
    {0x01, 0x30, "Baseboard Temp"}, {0x01, 0x31, "Processor 1 Temp"}, {0x01, 0x32, "Processor 2 Temp"},
    {0x02, 0x40, "Baseboard 12V"},  {0x02, 0x41, "Baseboard 5V"},     {0x02, 0x42, "Baseboard 3.3V"},
    {0x04, 0x50, "System Fan 1"},   {0x04, 0x51, "System Fan 2"},     {0x07, 0x60, "Processor 1"},
    {0x07, 0x61, "Processor 2"},    {0x08, 0x70, "Power Supply 1"},   {0x08, 0x71, "Power Supply 2"},
    {0x0C, 0x80, "Memory Array 1"},
};

}   // namespace

namespace qxevtsim {

std::string stateDir()
{
    return qxPath(kPlatformDir);
}

std::string recordFile()
{
    return fileInState("sel.log");
}

std::string bookmarkFile()
{
    return fileInState("sel.marks");
}

unsigned long long bytesRead()
{
    return bytesReadSoFar.load();
}

unsigned long long locksTaken()
{
    return ::locksTaken.load();
}

std::string lockFile()
{
    return fileInState("sel.lock");
}

int setFailure(int mask)
{
    LogLock lock;
    if (lock.acquire(F_WRLCK) != QXEL_SUCCESS)
        return EIO;
    const std::string& path = lock.files().log;
    File file;
    file.fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (file.fd < 0 && errno == ENOENT) {
        if ((mask & FAIL_ALL) == 0)
            return 0;
        file.fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    }
    if (file.fd < 0)
        return errno;
    // A new file without a header is an empty log; the first write stores it.
    if (growToFullSize(file.fd, path) != QXEL_SUCCESS)
        return EIO;
    uint32_t word = static_cast<uint32_t>(mask & FAIL_ALL);
    return writeAt(file.fd, &word, sizeof word, FAILURE_AT);
}

int failure()
{
    return failureOf(fileInState("sel.log"));
}

}   // namespace qxevtsim

namespace {

// Takes the read lock (held by `lock` until it goes) and reads the header.
int openForReading(LogLock& lock, File& file, LogState& state)
{
    int rc = lock.acquire(F_RDLCK);
    if (rc != QXEL_SUCCESS)
        return rc;
    if (lock.failing(qxevtsim::FAIL_READ))
        return QXEL_ERR_SIMULATED;
    return openLog(lock, file, state, false);
}

// The log's state, from the map or else under the lock.
int readState(LogState& state)
{
    int rc = QXEL_SUCCESS;
    auto headerOnly = [](const Header&, int&) -> int64_t { return -1; };
    if (readMapped(state, headerOnly, nullptr, rc) == ANSWERED)
        return rc;
    LogLock lock;
    File file;
    return openForReading(lock, file, state);
}

// The log's state and the record pick chooses from it, from the map or else
// under the lock. pick returns a row, or -1 with rc set when the header
// alone answers.
template <class Pick>
int readOne(Pick pick, LogState& state, StoredRecord& r, bool checkFile = true)
{
    int rc = QXEL_SUCCESS;
    if (readMapped(state, pick, &r, rc, checkFile) == ANSWERED)
        return rc;
    LogLock lock;
    File file;
    if ((rc = openForReading(lock, file, state)) != QXEL_SUCCESS)
        return rc;
    int64_t row = pick(state.header, rc);
    if (row < 0)
        return rc;
    return readRecord(file.fd, state.header, static_cast<uint64_t>(row), r);
}

// Takes the write lock and opens the log for a change. A log never written
// gets its first header here, before any record lands behind it.
int openForWriting(LogLock& lock, File& file, LogState& state)
{
    int rc = lock.acquire(F_WRLCK);
    if (rc != QXEL_SUCCESS)
        return rc;
    if (lock.failing(qxevtsim::FAIL_WRITE))
        return QXEL_ERR_SIMULATED;
    if ((rc = openLog(lock, file, state, true)) != QXEL_SUCCESS)
        return rc;
    if ((rc = growToFullSize(file.fd, lock.files().log)) != QXEL_SUCCESS)
        return rc;
    if (!state.stored)
        return storeHeader(file.fd, state);
    return QXEL_SUCCESS;
}

}   // namespace

extern "C" {

int QXEL_ReadNextUnseenEvent(EvtStruct* evt, const char* bookmark)
{
    if (evt == nullptr || !validBookmark(bookmark))
        return QXEL_ERR_INVALID;
    LogLock lock;
    int rc = lock.acquire(F_WRLCK);
    if (rc != QXEL_SUCCESS)
        return rc;
    if (lock.failing(qxevtsim::FAIL_READ))
        return QXEL_ERR_SIMULATED;
    File records;
    LogState state;
    if ((rc = openLog(lock, records, state, false)) != QXEL_SUCCESS)
        return rc;
    const Header& h = state.header;
    if (h.count == 0)
        return QXEL_ERR_NOT_FOUND;

    File marks;
    const std::string& path = lock.files().marks;
    marks.fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (marks.fd < 0) {
        log(LOG_WARNING, "event log: cannot open %s (errno=%d)", path.c_str(), errno);
        return QXEL_ERR_IO;
    }
    Cursor cursor;
    if ((rc = findCursor(marks.fd, bookmark, cursor)) != QXEL_SUCCESS)
        return rc;
    // A cursor at or below the serial base belongs to a cleared log.
    uint64_t seen = cursor.serial > h.serialBase ? cursor.serial : h.serialBase;
    for (uint64_t serial = seen + 1; serial <= lastSerial(h); ++serial) {
        StoredRecord r;
        rc = readRecord(records.fd, h, serial - h.serialBase - 1, r);
        if (rc == QXEL_ERR_IO)
            continue;   // damage costs that record only
        if (rc != QXEL_SUCCESS)
            return rc;
        if ((rc = moveCursor(marks.fd, bookmark, cursor, serial)) != QXEL_SUCCESS)
            return rc;
        fillEvent(r, evt);
        return QXEL_SUCCESS;
    }
    return QXEL_ERR_NOT_FOUND;
}

int QXEL_ReadEvent(int id, int* next, EvtStruct* evt)
{
    if (next != nullptr)
        *next = QXEL_LAST_RECORD_ID;
    if (next == nullptr || evt == nullptr)
        return QXEL_ERR_INVALID;
    auto rowOfId = [id](const Header& h, int& rc) -> int64_t {
        if (h.count == 0 || id < 0 || id > static_cast<int>(MAX_RECORD_ID)) {
            rc = QXEL_ERR_NOT_FOUND;
            return -1;
        }
        if (id == 0)
            return 0;
        // Ids follow the serials, so an id's distance from the oldest id is its row.
        uint32_t first = idOfSerial(h.serialBase + 1);
        return (static_cast<uint32_t>(id) + MAX_RECORD_ID - first) % MAX_RECORD_ID;
    };
    LogState state;
    StoredRecord r;
    // A walk starts at id 0: the file is checked there, and the rest of the
    // walk reads the map that check found (one fstat per walk, not per record).
    int rc = readOne(rowOfId, state, r, id == 0);
    if (rc != QXEL_SUCCESS)
        return rc;
    fillEvent(r, evt);
    if (r.serial < lastSerial(state.header))
        *next = idOfSerial(r.serial + 1);
    return QXEL_SUCCESS;
}

int QXEL_ReadEventLogEntry(int row, EvtStruct* evt)
{
    if (evt == nullptr)
        return QXEL_ERR_INVALID;
    auto atRow = [row](const Header&, int& rc) -> int64_t {
        if (row < 0)
            rc = QXEL_ERR_NOT_FOUND;
        return row;
    };
    LogState state;
    StoredRecord r;
    int rc = readOne(atRow, state, r);
    if (rc != QXEL_SUCCESS)
        return rc;
    fillEvent(r, evt);
    return QXEL_SUCCESS;
}

int QXEL_MapEventRecord2to3(Sel* sel)
{
    if (sel == nullptr)
        return QXEL_ERR_INVALID;
    if (sel->eventVersion != 2)
        return QXEL_SUCCESS;
    if (sel->eventTrigger == 0xE7)
        sel->eventTrigger = 0x6F;
    else if (sel->eventTrigger == 0xE8)
        sel->eventTrigger = 0x70;
    sel->eventVersion = 3;
    return QXEL_SUCCESS;
}

int QXEL_GetNumberOfEvents(int* count)
{
    if (count == nullptr)
        return QXEL_ERR_INVALID;
    LogState state;
    int rc = readState(state);
    if (rc != QXEL_SUCCESS)
        return rc;
    *count = static_cast<int>(state.header.count);
    return QXEL_SUCCESS;
}

int QXEL_GetFreeSpace(int* freeSlots)
{
    if (freeSlots == nullptr)
        return QXEL_ERR_INVALID;
    LogState state;
    int rc = readState(state);
    if (rc != QXEL_SUCCESS)
        return rc;
    *freeSlots = QXEL_CAPACITY - static_cast<int>(state.header.count);
    return QXEL_SUCCESS;
}

int QXEL_GetEraseTime(void* buffer4)
{
    if (buffer4 == nullptr)
        return QXEL_ERR_INVALID;
    LogState state;
    int rc = readState(state);
    if (rc != QXEL_SUCCESS)
        return rc;
    unsigned char* out = static_cast<unsigned char*>(buffer4);
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<unsigned char>(state.header.eraseTime >> (8 * i));
    return QXEL_SUCCESS;
}

int QXEL_ClearEventLog(void)
{
    LogLock lock;
    File file;
    LogState state;
    int rc = openForWriting(lock, file, state);
    if (rc != QXEL_SUCCESS)
        return rc;
    // The serials go on from the last record, which leaves every cursor at
    // or below the new base: each starts again at the oldest record.
    state.header.serialBase = lastSerial(state.header);
    state.header.count = 0;
    state.header.eraseTime = static_cast<uint32_t>(time(nullptr));
    if ((rc = storeHeader(file.fd, state)) != QXEL_SUCCESS)
        return rc;
    // The file keeps its size (readers map it): the old records' blocks go.
    if (fallocate(file.fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, qxevtsim::RECORDS_START,
                  LOG_SIZE - qxevtsim::RECORDS_START) != 0)
        log(LOG_WARNING, "event log: cleared, but the old records keep their space (errno=%d)", errno);
    return QXEL_SUCCESS;
}

int QXEL_WriteEvent(const Sel* sel, const char* text)
{
    if (sel == nullptr)
        return QXEL_ERR_INVALID;
    LogLock lock;
    File file;
    LogState state;
    int rc = openForWriting(lock, file, state);
    if (rc != QXEL_SUCCESS)
        return rc;
    if (state.header.count >= static_cast<uint32_t>(QXEL_CAPACITY)) {
        log(LOG_WARNING, "event log full: record of sensor type 0x%02X not written", sel->sensorType);
        return QXEL_ERR_FULL;
    }

    StoredRecord r;
    memset(&r, 0, sizeof r);
    r.magic = RECORD_MAGIC;
    r.serial = lastSerial(state.header) + 1;
    r.sel = *sel;
    r.sel.recordId = idOfSerial(r.serial);
    if (r.sel.timestamp == 0)
        r.sel.timestamp = static_cast<uint32_t>(time(nullptr));
    if (text != nullptr)
        memcpy(r.text, text, strnlen(text, sizeof r.text - 1));
    r.checksum = checksumOf(r);

    // The record is on disk before the header counts it; until then it is
    // past the end of the log and the next append takes its place.
    int err = writeAt(file.fd, &r, sizeof r, recordOffset(state.header.count));
    if (err == 0 && fdatasync(file.fd) != 0)
        err = errno;
    if (err != 0) {
        log(LOG_WARNING, "event log: cannot append (errno=%d)", err);
        return QXEL_ERR_IO;
    }
    ++state.header.count;
    return storeHeader(file.fd, state);
}

int QXEL_GetSdrDescription(const EvtStruct* evt, char* text)
{
    if (evt == nullptr || text == nullptr)
        return QXEL_ERR_INVALID;
    for (const SdrEntry& e : SDR_TABLE) {
        if (e.sensorType == evt->selEntry.sensorType && e.sensorNumber == evt->selEntry.sensorNumber) {
            snprintf(text, QXEL_SDR_DESCRIPTION_MAX + 1, "%s", e.text);
            return QXEL_SUCCESS;
        }
    }
    return QXEL_ERR_NOT_FOUND;
}

int QXEL_SortSoftEvents(void)
{
    LogLock lock;
    int rc = lock.acquire(F_WRLCK);
    if (rc != QXEL_SUCCESS)
        return rc;
    return lock.failing(qxevtsim::FAIL_WRITE) ? QXEL_ERR_SIMULATED : QXEL_SUCCESS;
}

int QXEL_SyncEventLog(void)
{
    LogLock lock;
    File file;
    LogState state;
    int rc = openForWriting(lock, file, state);
    if (rc != QXEL_SUCCESS)
        return rc;
    // A record past the count, torn or whole, was never counted: it is
    // never read and the next append takes its place. The sync empties its
    // slot all the same (the file keeps its size), and drops whatever lies
    // past the last slot.
    off_t end = recordOffset(state.header.count);
    if (end < LOG_SIZE) {
        StoredRecord next;
        memset(&next, 0, sizeof next);
        static const StoredRecord empty = {};
        if (readAt(file.fd, &next, sizeof next, end) < 0)
            return QXEL_ERR_IO;
        if (memcmp(&next, &empty, sizeof next) != 0) {
            if (fallocate(file.fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, end, LOG_SIZE - end) != 0) {
                log(LOG_WARNING, "event log: cannot drop a torn record (errno=%d)", errno);
                return QXEL_ERR_IO;
            }
            log(LOG_INFO, "event log: dropped a record past the end of the log");
        }
    }
    struct stat st;
    if (fstat(file.fd, &st) != 0)
        return QXEL_ERR_IO;
    if (st.st_size > LOG_SIZE) {
        if (ftruncate(file.fd, LOG_SIZE) != 0) {
            log(LOG_WARNING, "event log: cannot drop a torn record (errno=%d)", errno);
            return QXEL_ERR_IO;
        }
        log(LOG_INFO, "event log: dropped %ld bytes past its last record", static_cast<long>(st.st_size - LOG_SIZE));
    }
    return QXEL_SUCCESS;
}

const char* GetEventSpecFile(void)
{
    thread_local std::string path;
    path = qxPath(kEventSpecFile);
    return path.c_str();
}

void RemoveWhiteSpace(char** text)
{
    if (text == nullptr || *text == nullptr)
        return;
    while (**text != '\0' && isspace(static_cast<unsigned char>(**text)))
        ++*text;
}

void QXELPrint(const char* format, ...)
{
    if (format == nullptr)
        return;
    char text[256];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0)
        return;
    log(LOG_DEBUG, "%s", text);
}

}   // extern "C"
