// The files the software version programs share (agent, revision history
// service, BIOS and firmware collector) and the one lock that orders their
// writers.
#ifndef QX_SWVFILES_H
#define QX_SWVFILES_H

#include <ctime>
#include <string>
#include <vector>

// How long a writer waits for the lock.
enum { kSwaLockMs = 10000 };

// The lock "/var/qxserver/swafile.lck" (below the root prefix), held for the
// object's life when held() says so. Every read-modify-write of the
// revision-history log and of the polling configuration happens under it,
// by every program, so that no two writers give two records one key or lose
// a Count. A lock not obtained is logged.
class SwaLock {
public:
    explicit SwaLock(int timeoutMs = kSwaLockMs);
    ~SwaLock();
    SwaLock(const SwaLock&) = delete;
    SwaLock& operator=(const SwaLock&) = delete;
    bool held() const { return fd >= 0; }

private:
    int fd = -1;
};

// Appends one record to section "RHLog" of the revision-history log: the
// record under key Count, then Count + 1, whatever the log holds. The caller holds the lock. False,
// logged, when the log cannot be read or written (nothing counted then).
bool appendHistoryRecordLocked(const std::string& record);
// The same, taking the lock itself.
bool appendHistoryRecord(const std::string& record, int timeoutMs = kSwaLockMs);

// Fields of a revision-history record ("," separated).
enum {
    RECORD_NAME = 0,
    RECORD_SIZE,
    RECORD_FILE_DATE,
    RECORD_STATE,
    RECORD_TYPE,
    RECORD_VERSION,
    RECORD_CHANGE_DATE,
    RECORD_CATEGORY
};
// The fields of a record, or of a baseline value, each up to the next ",".
std::vector<std::string> recordFields(const std::string& record);
// Is the record's change already the latest record of its item (name, type
// and category) in the log text, in every field but the change date? A
// writer killed between a record and its baseline finds its change there
// when it runs again.
bool historyHoldsChange(const std::string& logText, const std::string& record);
// Appends the records whose change the log does not hold yet, all of them
// or none (the new Count is written last). The caller holds the lock.
// False, logged, when the log cannot be read or written.
bool appendHistoryChangesLocked(const std::vector<std::string>& records);

// "Polling" keys of the polling configuration, each under the lock. A read
// that did not get the lock or cannot read the file is false (the default
// is not a value read); a missing file or key gives the default.
bool readPollingInt(const char* key, int defaultValue, int* value, int timeoutMs = kSwaLockMs);
bool writePollingValue(const char* key, const std::string& value, int timeoutMs = kSwaLockMs);
// A read without the lock, for readers that write nothing back: every
// writer replaces the file whole, so it is always complete. False when the
// file exists but cannot be read.
bool peekPollingInt(const char* key, int defaultValue, int* value);

// The items of every list of the suite's configuration file opened by
// marker ("SCSI", "DAC", "NIC", "MNGSW", "AGENTS"), in file order: a list
// opens at a line whose first word is the marker and ends at a line whose
// first word is "*" (or at the end of the file); an item is the first word
// of a line. Words are separated by blanks, tabs, form feeds and CR.
// Lines without a word are passed over.
std::vector<std::string> configList(const std::string& configText, const char* marker);

// Local time as month/day/year hour:minute (year with four digits).
std::string historyDate(time_t t);
// The same with seconds and the daylight-saving flag ("%d/%d/%d %02d:%02d:%02d.%d").
std::string historyDateLong(time_t t);

#endif
