#include "qxevtapi.h"
#include "qxevtsim.h"

#include "log.h"
#include "rootpath.h"
#include "safefile.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Files of the state directory:
//   sel.lock     fcntl lock taken by every call
//   sel.dat      records, StoredRecord each, oldest first, appended
//   sel.state    "serialBase N" and "eraseTime N", rewritten on a clear
//   sel.cursors  "SERIAL NAME" per bookmark, rewritten when a cursor moves
//   sel.fail     failure switches ("read", "write")
//
// Every record carries a serial number that only grows, also across clears
// (sel.state keeps the last one of a cleared log). The record id is derived
// from it, and a cursor is the serial of the last record returned under its
// name, so a cleared log needs no renumbering and a stale cursor still
// starts at the oldest record.

namespace {

const uint32_t RECORD_MAGIC = 0x4C455851;   // "QXEL"
const uint32_t MAX_RECORD_ID = 0xFFFE;      // 0 and 0xFFFF are reserved
const size_t MAX_BOOKMARK = 128;
const int LOCK_TIMEOUT_MS = 10000;

#pragma pack(push, 1)
struct StoredRecord {
    uint32_t magic;
    uint32_t checksum;   // over everything after this field
    uint64_t serial;
    Sel sel;
    char text[256];
};
#pragma pack(pop)
static_assert(sizeof(StoredRecord) == 288, "record size is part of the file format");

std::mutex processMutex;   // fcntl locks do not separate threads of one process

uint32_t checksumOf(const StoredRecord& r)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&r) + 8;
    const unsigned char* end = reinterpret_cast<const unsigned char*>(&r) + sizeof r;
    uint32_t h = 2166136261u;
    for (; p < end; ++p) {
        h ^= *p;
        h *= 16777619u;
    }
    return h;
}

uint16_t idOfSerial(uint64_t serial)
{
    return static_cast<uint16_t>((serial - 1) % MAX_RECORD_ID + 1);
}

std::string fileInState(const char* name)
{
    return qxevtsim::stateDir() + "/" + name;
}

// Creates the state directory and whatever is missing above it (a fresh
// QX_ROOT tree has none of them).
int ensureStateDir()
{
    std::string dir = qxevtsim::stateDir();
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

long long monotonicMs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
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
        int err = ensureStateDir();
        if (err != 0) {
            log(LOG_WARNING, "event log: cannot create %s (errno=%d)", qxevtsim::stateDir().c_str(), err);
            return QXEL_ERR_IO;
        }
        std::string path = qxevtsim::lockFile();
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            log(LOG_WARNING, "event log: cannot open lock file %s (errno=%d)", path.c_str(), errno);
            return QXEL_ERR_IO;
        }
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
            log(LOG_WARNING, "event log: lock file %s refused (not a regular file of ours)", path.c_str());
            return QXEL_ERR_IO;
        }
        struct flock fl;
        memset(&fl, 0, sizeof fl);
        fl.l_type = type;
        fl.l_whence = SEEK_SET;
        long long deadline = monotonicMs() + LOCK_TIMEOUT_MS;
        for (;;) {
            if (fcntl(fd, F_SETLK, &fl) == 0)
                return QXEL_SUCCESS;
            if (errno != EAGAIN && errno != EACCES && errno != EINTR)
                break;
            if (monotonicMs() >= deadline) {
                errno = ETIMEDOUT;
                break;
            }
            struct timespec pause = {0, 2 * 1000 * 1000};
            nanosleep(&pause, nullptr);
        }
        log(LOG_WARNING, "event log: cannot lock %s (errno=%d)", path.c_str(), errno);
        return QXEL_ERR_IO;
    }

private:
    std::lock_guard<std::mutex> guard;
    int fd = -1;
};

struct LogImage {
    std::vector<StoredRecord> records;   // valid records, oldest first
    uint64_t lastSerial = 0;
    off_t wholeSize = 0;                 // bytes of whole records in the file
    off_t fileSize = 0;
};

// Reads the record file. Records that do not check out (a torn tail, or
// damage) are skipped; the records around them stand.
int loadLog(LogImage& image)
{
    std::string data;
    int err = readWholeFile(qxevtsim::recordFile(), data);
    if (err == ENOENT)
        return QXEL_SUCCESS;
    if (err != 0) {
        log(LOG_WARNING, "event log: cannot read %s (errno=%d)", qxevtsim::recordFile().c_str(), err);
        return QXEL_ERR_IO;
    }
    image.fileSize = static_cast<off_t>(data.size());
    size_t whole = data.size() / sizeof(StoredRecord);
    image.wholeSize = static_cast<off_t>(whole * sizeof(StoredRecord));
    image.records.reserve(whole);
    for (size_t i = 0; i < whole; ++i) {
        StoredRecord r;
        memcpy(&r, data.data() + i * sizeof r, sizeof r);
        if (r.magic != RECORD_MAGIC || r.checksum != checksumOf(r))
            continue;
        if (r.serial <= image.lastSerial)
            continue;   // serials only grow; anything else is damage
        r.text[sizeof r.text - 1] = '\0';
        image.lastSerial = r.serial;
        image.records.push_back(r);
    }
    return QXEL_SUCCESS;
}

struct LogState {
    uint64_t serialBase = 0;
    uint32_t eraseTime = 0;
};

int loadState(LogState& state)
{
    std::string text;
    int err = readWholeFile(fileInState("sel.state"), text);
    if (err == ENOENT)
        return QXEL_SUCCESS;
    if (err != 0)
        return QXEL_ERR_IO;
    std::istringstream in(text);
    std::string key;
    unsigned long long value;
    while (in >> key >> value) {
        if (key == "serialBase")
            state.serialBase = value;
        else if (key == "eraseTime")
            state.eraseTime = static_cast<uint32_t>(value);
    }
    return QXEL_SUCCESS;
}

int storeState(const LogState& state)
{
    std::ostringstream out;
    out << "serialBase " << state.serialBase << "\n"
        << "eraseTime " << state.eraseTime << "\n";
    int err = safeRewrite(fileInState("sel.state"), out.str());
    if (err != 0) {
        log(LOG_WARNING, "event log: cannot write its state (errno=%d)", err);
        return QXEL_ERR_IO;
    }
    return QXEL_SUCCESS;
}

typedef std::map<std::string, uint64_t> Cursors;

int loadCursors(Cursors& cursors)
{
    std::string text;
    int err = readWholeFile(fileInState("sel.cursors"), text);
    if (err == ENOENT)
        return QXEL_SUCCESS;
    if (err != 0)
        return QXEL_ERR_IO;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        unsigned long long serial;
        std::string name;
        if (fields >> serial >> name)
            cursors[name] = serial;
    }
    return QXEL_SUCCESS;
}

int storeCursors(const Cursors& cursors)
{
    std::ostringstream out;
    for (const auto& c : cursors)
        out << c.second << " " << c.first << "\n";
    int err = safeRewrite(fileInState("sel.cursors"), out.str());
    if (err != 0) {
        log(LOG_WARNING, "event log: cannot store a bookmark (errno=%d)", err);
        return QXEL_ERR_IO;
    }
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

bool failing(int kind)
{
    return (qxevtsim::failure() & kind) != 0;
}

void fillEvent(const StoredRecord& r, EvtStruct* evt)
{
    memset(evt, 0, sizeof *evt);
    evt->selEntry = r.sel;
    memcpy(evt->szAddString, r.text, sizeof evt->szAddString);
    evt->szAddString[sizeof evt->szAddString - 1] = '\0';
}

// Cuts the file back to its whole records, so that the next append starts
// on a record boundary.
int repairTail(int fd, const LogImage& image)
{
    if (image.fileSize == image.wholeSize)
        return QXEL_SUCCESS;
    if (ftruncate(fd, image.wholeSize) != 0) {
        log(LOG_WARNING, "event log: cannot drop a torn record (errno=%d)", errno);
        return QXEL_ERR_IO;
    }
    log(LOG_INFO, "event log: dropped %ld bytes of a torn record",
        static_cast<long>(image.fileSize - image.wholeSize));
    return QXEL_SUCCESS;
}

int openRecordFile()
{
    return open(qxevtsim::recordFile().c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
}

struct SdrEntry {
    uint8_t sensorType;
    uint8_t sensorNumber;
    const char* text;
};

// The sensors of the simulated board.
const SdrEntry SDR_TABLE[] = {
    {0x01, 0x30, "Baseboard Temp"},
    {0x01, 0x31, "Processor 1 Temp"},
    {0x01, 0x32, "Processor 2 Temp"},
    {0x02, 0x40, "Baseboard 12V"},
    {0x02, 0x41, "Baseboard 5V"},
    {0x02, 0x42, "Baseboard 3.3V"},
    {0x04, 0x50, "System Fan 1"},
    {0x04, 0x51, "System Fan 2"},
    {0x07, 0x60, "Processor 1"},
    {0x07, 0x61, "Processor 2"},
    {0x08, 0x70, "Power Supply 1"},
    {0x08, 0x71, "Power Supply 2"},
    {0x0C, 0x80, "Memory Array 1"},
};

} // namespace

namespace qxevtsim {

std::string stateDir()
{
    return qxPath("/var/qxserver/platform");
}

std::string recordFile()
{
    return fileInState("sel.dat");
}

std::string lockFile()
{
    return fileInState("sel.lock");
}

int setFailure(int mask)
{
    int err = ensureStateDir();
    if (err != 0)
        return err;
    std::string path = fileInState("sel.fail");
    if ((mask & FAIL_ALL) == 0) {
        if (unlink(path.c_str()) != 0 && errno != ENOENT)
            return errno;
        return 0;
    }
    std::string text;
    if (mask & FAIL_READ)
        text += "read\n";
    if (mask & FAIL_WRITE)
        text += "write\n";
    return safeRewrite(path, text);
}

int failure()
{
    std::string text;
    if (readWholeFile(fileInState("sel.fail"), text) != 0)
        return FAIL_NONE;
    int mask = FAIL_NONE;
    if (text.find("read") != std::string::npos)
        mask |= FAIL_READ;
    if (text.find("write") != std::string::npos)
        mask |= FAIL_WRITE;
    return mask;
}

} // namespace qxevtsim

extern "C" {

int QXEL_ReadNextUnseenEvent(EvtStruct* evt, const char* bookmark)
{
    if (evt == nullptr || !validBookmark(bookmark))
        return QXEL_ERR_INVALID;
    LogLock lock;
    int rc = lock.acquire(F_WRLCK);
    if (rc != QXEL_SUCCESS)
        return rc;
    if (failing(qxevtsim::FAIL_READ))
        return QXEL_ERR_SIMULATED;
    LogImage image;
    Cursors cursors;
    if ((rc = loadLog(image)) != QXEL_SUCCESS || (rc = loadCursors(cursors)) != QXEL_SUCCESS)
        return rc;
    uint64_t seen = 0;
    auto it = cursors.find(bookmark);
    if (it != cursors.end())
        seen = it->second;
    for (const StoredRecord& r : image.records) {
        if (r.serial <= seen)
            continue;
        cursors[bookmark] = r.serial;
        if ((rc = storeCursors(cursors)) != QXEL_SUCCESS)
            return rc;
        fillEvent(r, evt);
        return QXEL_SUCCESS;
    }
    return QXEL_ERR_NOT_FOUND;
}

namespace {

// Takes the read lock (held by `lock` until it goes) and loads the log.
int loadForReading(LogLock& lock, LogImage& image)
{
    int rc = lock.acquire(F_RDLCK);
    if (rc != QXEL_SUCCESS)
        return rc;
    if (failing(qxevtsim::FAIL_READ))
        return QXEL_ERR_SIMULATED;
    return loadLog(image);
}

} // namespace

int QXEL_ReadEvent(int id, int* next, EvtStruct* evt)
{
    if (next != nullptr)
        *next = QXEL_LAST_RECORD_ID;
    if (next == nullptr || evt == nullptr)
        return QXEL_ERR_INVALID;
    LogLock lock;
    LogImage image;
    int rc = loadForReading(lock, image);
    if (rc != QXEL_SUCCESS)
        return rc;
    for (size_t i = 0; i < image.records.size(); ++i) {
        if (id != 0 && image.records[i].sel.recordId != id)
            continue;
        fillEvent(image.records[i], evt);
        if (i + 1 < image.records.size())
            *next = image.records[i + 1].sel.recordId;
        return QXEL_SUCCESS;
    }
    return QXEL_ERR_NOT_FOUND;
}

int QXEL_ReadEventLogEntry(int row, EvtStruct* evt)
{
    if (evt == nullptr)
        return QXEL_ERR_INVALID;
    LogLock lock;
    LogImage image;
    int rc = loadForReading(lock, image);
    if (rc != QXEL_SUCCESS)
        return rc;
    if (row < 0 || static_cast<size_t>(row) >= image.records.size())
        return QXEL_ERR_NOT_FOUND;
    fillEvent(image.records[static_cast<size_t>(row)], evt);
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
    LogLock lock;
    LogImage image;
    int rc = loadForReading(lock, image);
    if (rc != QXEL_SUCCESS)
        return rc;
    *count = static_cast<int>(image.records.size());
    return QXEL_SUCCESS;
}

int QXEL_GetFreeSpace(int* freeSlots)
{
    if (freeSlots == nullptr)
        return QXEL_ERR_INVALID;
    LogLock lock;
    LogImage image;
    int rc = loadForReading(lock, image);
    if (rc != QXEL_SUCCESS)
        return rc;
    int used = static_cast<int>(image.records.size());
    *freeSlots = used >= QXEL_CAPACITY ? 0 : QXEL_CAPACITY - used;
    return QXEL_SUCCESS;
}

int QXEL_GetEraseTime(void* buffer4)
{
    if (buffer4 == nullptr)
        return QXEL_ERR_INVALID;
    LogLock lock;
    int rc = lock.acquire(F_RDLCK);
    if (rc != QXEL_SUCCESS)
        return rc;
    if (failing(qxevtsim::FAIL_READ))
        return QXEL_ERR_SIMULATED;
    LogState state;
    if ((rc = loadState(state)) != QXEL_SUCCESS)
        return rc;
    unsigned char* out = static_cast<unsigned char*>(buffer4);
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<unsigned char>(state.eraseTime >> (8 * i));
    return QXEL_SUCCESS;
}

int QXEL_ClearEventLog(void)
{
    LogLock lock;
    int rc = lock.acquire(F_WRLCK);
    if (rc != QXEL_SUCCESS)
        return rc;
    if (failing(qxevtsim::FAIL_WRITE))
        return QXEL_ERR_SIMULATED;
    LogImage image;
    LogState state;
    if ((rc = loadLog(image)) != QXEL_SUCCESS || (rc = loadState(state)) != QXEL_SUCCESS)
        return rc;
    // The serial base goes first: should the empty log not be written, the
    // records stay and the base only skips numbers.
    if (image.lastSerial > state.serialBase)
        state.serialBase = image.lastSerial;
    state.eraseTime = static_cast<uint32_t>(time(nullptr));
    if ((rc = storeState(state)) != QXEL_SUCCESS)
        return rc;
    int err = safeRewrite(qxevtsim::recordFile(), std::string());
    if (err != 0) {
        log(LOG_WARNING, "event log: cannot clear (errno=%d)", err);
        return QXEL_ERR_IO;
    }
    std::string cursors = fileInState("sel.cursors");
    if (unlink(cursors.c_str()) != 0 && errno != ENOENT)
        log(LOG_WARNING, "event log: cannot remove %s (errno=%d); its bookmarks still start at the oldest record",
            cursors.c_str(), errno);
    return QXEL_SUCCESS;
}

int QXEL_WriteEvent(const Sel* sel, const char* text)
{
    if (sel == nullptr)
        return QXEL_ERR_INVALID;
    LogLock lock;
    int rc = lock.acquire(F_WRLCK);
    if (rc != QXEL_SUCCESS)
        return rc;
    if (failing(qxevtsim::FAIL_WRITE))
        return QXEL_ERR_SIMULATED;
    LogImage image;
    LogState state;
    if ((rc = loadLog(image)) != QXEL_SUCCESS || (rc = loadState(state)) != QXEL_SUCCESS)
        return rc;
    if (image.records.size() >= static_cast<size_t>(QXEL_CAPACITY)) {
        log(LOG_WARNING, "event log full: record of sensor type 0x%02X not written", sel->sensorType);
        return QXEL_ERR_FULL;
    }

    StoredRecord r;
    memset(&r, 0, sizeof r);
    r.magic = RECORD_MAGIC;
    r.serial = (image.lastSerial > state.serialBase ? image.lastSerial : state.serialBase) + 1;
    r.sel = *sel;
    r.sel.recordId = idOfSerial(r.serial);
    if (r.sel.timestamp == 0)
        r.sel.timestamp = static_cast<uint32_t>(time(nullptr));
    if (text != nullptr)
        memcpy(r.text, text, strnlen(text, sizeof r.text - 1));
    r.checksum = checksumOf(r);

    int fd = openRecordFile();
    if (fd < 0) {
        log(LOG_WARNING, "event log: cannot open %s (errno=%d)", qxevtsim::recordFile().c_str(), errno);
        return QXEL_ERR_IO;
    }
    rc = repairTail(fd, image);
    if (rc == QXEL_SUCCESS) {
        const char* p = reinterpret_cast<const char*>(&r);
        size_t left = sizeof r;
        off_t at = image.wholeSize;
        while (left > 0) {
            ssize_t n = pwrite(fd, p, left, at);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                log(LOG_WARNING, "event log: cannot append (errno=%d)", n < 0 ? errno : EIO);
                rc = QXEL_ERR_IO;
                break;
            }
            p += n;
            at += n;
            left -= static_cast<size_t>(n);
        }
        if (rc == QXEL_SUCCESS && fdatasync(fd) != 0) {
            log(LOG_WARNING, "event log: cannot flush (errno=%d)", errno);
            rc = QXEL_ERR_IO;
        }
        if (rc != QXEL_SUCCESS && ftruncate(fd, image.wholeSize) != 0)
            log(LOG_WARNING, "event log: a torn record stays until the next write (errno=%d)", errno);
    }
    if (close(fd) != 0 && rc == QXEL_SUCCESS) {
        log(LOG_WARNING, "event log: cannot close %s (errno=%d)", qxevtsim::recordFile().c_str(), errno);
        rc = QXEL_ERR_IO;
    }
    return rc;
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
    return failing(qxevtsim::FAIL_WRITE) ? QXEL_ERR_SIMULATED : QXEL_SUCCESS;
}

int QXEL_SyncEventLog(void)
{
    LogLock lock;
    int rc = lock.acquire(F_WRLCK);
    if (rc != QXEL_SUCCESS)
        return rc;
    if (failing(qxevtsim::FAIL_WRITE))
        return QXEL_ERR_SIMULATED;
    LogImage image;
    if ((rc = loadLog(image)) != QXEL_SUCCESS)
        return rc;
    if (image.fileSize == image.wholeSize)
        return QXEL_SUCCESS;
    int fd = openRecordFile();
    if (fd < 0)
        return QXEL_ERR_IO;
    rc = repairTail(fd, image);
    close(fd);
    return rc;
}

const char* GetEventSpecFile(void)
{
    thread_local std::string path;
    path = qxPath("/usr/qxserver/etc/evtspec.cfg");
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

} // extern "C"
