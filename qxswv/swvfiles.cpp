/*
 * Keeps a numbered history log and a set of polling values in profile files, and parses the lists
 * of a configuration text. A change to either profile file goes through SwaLock, taken here or,
 * for the functions ending in Locked, by the caller. To record changes, the log is read once into
 * HistoryEntries, records that are already the latest of their item drop out, and appendLocked
 * writes the rest and then the Count. The date functions only format a time.
 */
#include "swvfiles.h"

#include "fileio.h"
#include "lockfile.h"
#include "log.h"
#include "qxpaths.h"
#include "rootpath.h"
#include "safefile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <unordered_map>

SwaLock::SwaLock(int timeoutMs)
{
    int lockFd = qxOpenLockFile(qxPath(kSwaLockFile), 0660);
    if (lockFd < 0) {
        log(LOG_WARNING, "cannot open the lock %s (errno=%d)", kSwaLockFile, errno);
        return;
    }
    // The result is the error number itself, so err is logged here, while the failed open above is
    // read from errno.
    int err = qxLockWithDeadline(lockFd, F_WRLCK, timeoutMs, QxLockOwner::OpenFile);
    if (err != 0) {
        log(LOG_WARNING, "lock %s not obtained (errno=%d): step skipped", kSwaLockFile, err);
        close(lockFd);
        return;
    }
    // Set only once the lock is obtained: on both early returns fd stays -1, held() is false and
    // the destructor closes nothing.
    fd = lockFd;
}

SwaLock::~SwaLock()
{
    if (fd >= 0)
        close(fd);   // closing the description drops its lock
}

namespace {

// The file can be read, or does not exist yet.
bool readable(const std::string& path)
{
    std::string text;
    int err = readWholeFile(path, text);
    // A missing file counts as readable so that a first append can start at Count 0. Any other
    // error has to stop the caller, or the default 0 would pass for a value read and new records
    // would go over the old ones from key 0.
    if (err != 0 && err != ENOENT) {
        log(LOG_WARNING, "cannot read %s (errno=%d)", path.c_str(), err);
        return false;
    }
    return true;
}

}   // namespace

namespace {

// Writes the records under the keys Count, Count + 1, ... and then the new
// Count: the Count is the commit, so an interrupted append leaves keys that
// no reader counts and the next append writes over.
bool appendLocked(const std::vector<std::string>& records)
{
    if (records.empty())
        return true;
    const std::string path = qxPath(kSwaHistoryFile);
    if (!readable(path))
        return false;
    int count = GetPrivateProfileInt("RHLog", "Count", 0, path.c_str());
    // Holds walks keys from Count - 1 down to 0, so a record under a negative key would never be
    // found again.
    if (count < 0) {
        log(LOG_WARNING, "%s: Count %d is no record number: nothing appended", kSwaHistoryFile, count);
        return false;
    }
    // With Count 7 and two records, the keys 7 and 8 are written and then Count becomes 9. If the
    // second write fails, Count stays 7 and the next append starts at key 7 again.
    for (size_t i = 0; i < records.size(); ++i) {
        if (!WritePrivateProfileString("RHLog", std::to_string(count + static_cast<int>(i)).c_str(), records[i].c_str(),
                                       path.c_str())) {
            log(LOG_WARNING, "cannot append to %s", kSwaHistoryFile);
            return false;
        }
    }
    if (!WritePrivateProfileString("RHLog", "Count", std::to_string(count + static_cast<int>(records.size())).c_str(),
                                   path.c_str())) {
        log(LOG_WARNING, "cannot append to %s", kSwaHistoryFile);
        return false;
    }
    return true;
}

// The same change: every field but the change date.
bool sameChange(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    if (a.size() != b.size())
        return false;
    // The change date differs when a writer runs again after an interruption, so comparing it
    // would make the same change look new.
    for (size_t i = 0; i < a.size(); ++i)
        if (i != RECORD_CHANGE_DATE && a[i] != b[i])
            return false;
    return true;
}

}   // namespace

// A record with n commas gives n + 1 fields, empty ones included: "a,,b" gives "a", "" and "b". An
// empty record gives one empty field, never an empty vector, so callers check the size before they
// index.
std::vector<std::string> recordFields(const std::string& record)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t comma = record.find(',', start);
        out.push_back(record.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            return out;
        start = comma + 1;
    }
}

namespace {

// The records of the history section, read once: each key's value as
// GetEntryKeyString reads it (the first line of the key, up to 511
// characters, a quoted value without its quotes), so that looking through
// the records costs one pass over the log, not one per record.
class HistoryEntries {
public:
    explicit HistoryEntries(const std::string& logText);
    // Is the record's change the latest record of its item?
    bool Holds(const std::string& record) const;

private:
    std::string Value(const std::string& key) const;

    std::unordered_map<std::string, std::string> m_mValues;
    long m_nCount = 0;
};

HistoryEntries::HistoryEntries(const std::string& logText)
{
    std::vector<char> text(logText.begin(), logText.end());
    // The search below uses C string functions, which need the terminator.
    text.push_back('\0');
    const char* header = FindSectionHeader(text.data(), "RHLog");
    const char* p = header != nullptr ? strchr(header, '\n') : nullptr;
    // Each pass starts at the newline that ended the line before. Skipping white space also skips
    // blank lines, and a "[" at the start of a line ends the section.
    while (p != nullptr) {
        while (*p != '\0' && strchr(" \t\n\v\f\r", *p) != nullptr)
            ++p;
        if (*p == '\0' || *p == '[')
            break;
        const char* end = strchr(p, '\n');
        const size_t keyLength = strcspn(p, "=\n");
        // Without a "=" the count stops at the newline, so such a line is passed over instead of
        // borrowing the "=" of a later line.
        if (p[keyLength] == '=' && keyLength <= PROFILE_MAX_KEY) {
            const char* value = p + keyLength + 1;
            bool quoted = *value == '"';
            if (quoted)
                ++value;
            size_t length = strcspn(value, "\n");
            std::string v(value, std::min<size_t>(length, 511));
            if (quoted && !v.empty() && v.back() == '"')
                v.pop_back();
            // emplace keeps the value already stored, so the first of two lines with the same key
            // counts.
            m_mValues.emplace(std::string(p, keyLength), v);
        }
        p = end;
    }
    // A count past the lines of the file names records that are not there:
    // a damaged log must not keep the writer looking for them.
    const long lines = static_cast<long>(std::count(logText.begin(), logText.end(), '\n')) + 1;
    // Runs after the loop because Value looks in the filled map. A missing Count gives an empty
    // string and so 0, a negative one is raised to 0, and a Count of 1000000 in a text with 4
    // newlines becomes 5.
    m_nCount = std::max(0L, std::min(strtol(Value("Count").c_str(), nullptr, 10), lines));
}

std::string HistoryEntries::Value(const std::string& key) const
{
    auto it = m_mValues.find(key);
    return it == m_mValues.end() ? std::string() : it->second;
}

bool HistoryEntries::Holds(const std::string& record) const
{
    const std::vector<std::string> wanted = recordFields(record);
    // The category is field 7, so a record needs at least 8 fields to name its item. A shorter one
    // is never held, and appendHistoryChangesLocked therefore records it.
    if (wanted.size() <= RECORD_CATEGORY)
        return false;
    // The latest record of the same item decides: an earlier one of the
    // same values was followed by other changes.
    for (long k = m_nCount - 1; k >= 0; --k) {
        // A key that is not there reads as an empty string, which splits into one field; the size
        // check then passes over it.
        const std::vector<std::string> fields = recordFields(Value(std::to_string(k)));
        if (fields.size() > RECORD_CATEGORY && fields[RECORD_NAME] == wanted[RECORD_NAME] &&
            fields[RECORD_TYPE] == wanted[RECORD_TYPE] && fields[RECORD_CATEGORY] == wanted[RECORD_CATEGORY])
            return sameChange(fields, wanted);
    }
    return false;
}

}   // namespace

// Parses the whole log text on each call. For several records, appendHistoryChangesLocked parses
// it once.
bool historyHoldsChange(const std::string& logText, const std::string& record)
{
    return HistoryEntries(logText).Holds(record);
}

bool appendHistoryChangesLocked(const std::vector<std::string>& records)
{
    const std::string path = qxPath(kSwaHistoryFile);
    std::string text;
    int err = readWholeFile(path, text);
    if (err != 0 && err != ENOENT) {
        log(LOG_WARNING, "cannot read %s (errno=%d)", path.c_str(), err);
        return false;
    }
    // The log as it stands before the append is what each record is compared with, so two equal
    // records in one call do not see each other. The caller's lock keeps this text and the Count
    // that appendLocked reads in step.
    const HistoryEntries entries(text);
    std::vector<std::string> fresh;
    for (const std::string& record : records) {
        if (entries.Holds(record))
            log(LOG_INFO, "%s already holds the change \"%s\": not recorded again", kSwaHistoryFile, record.c_str());
        else
            fresh.push_back(record);
    }
    // When the log holds every change, fresh is empty and appendLocked returns true without
    // touching the file.
    return appendLocked(fresh);
}

// No look at earlier records: the same record given twice is stored twice.
bool appendHistoryRecordLocked(const std::string& record)
{
    return appendLocked({record});
}

bool appendHistoryRecord(const std::string& record, int timeoutMs)
{
    SwaLock lock(timeoutMs);
    // The append runs only with the lock held, and the lock object lives until the result is
    // known.
    return lock.held() && appendHistoryRecordLocked(record);
}

bool readPollingInt(const char* key, int defaultValue, int* value, int timeoutMs)
{
    SwaLock lock(timeoutMs);
    const std::string path = qxPath(kSwaPollingFile);
    // On failure *value is left as it was, so a caller must look at the result before using it.
    if (!lock.held() || !readable(path))
        return false;
    *value = GetPrivateProfileInt("Polling", key, defaultValue, path.c_str());
    return true;
}

bool peekPollingInt(const char* key, int defaultValue, int* value)
{
    const std::string path = qxPath(kSwaPollingFile);
    if (!readable(path))
        return false;
    *value = GetPrivateProfileInt("Polling", key, defaultValue, path.c_str());
    return true;
}

bool writePollingValue(const char* key, const std::string& value, int timeoutMs)
{
    SwaLock lock(timeoutMs);
    if (!lock.held())
        return false;
    if (!WritePrivateProfileString("Polling", key, value.c_str(), qxPath(kSwaPollingFile).c_str())) {
        log(LOG_WARNING, "cannot write %s of %s", key, kSwaPollingFile);
        return false;
    }
    return true;
}

std::vector<std::string> configList(const std::string& configText, const char* marker)
{
    std::vector<std::string> items;
    size_t pos = 0;
    bool inside = false;
    while (pos < configText.size()) {
        size_t next = configText.find('\n', pos);
        if (next == std::string::npos)
            next = configText.size();
        size_t start = configText.find_first_not_of(" \t\f\r\v", pos);
        // A newline is not among the skipped characters, so on a blank line start equals next and
        // the line gives no word.
        if (start != std::string::npos && start < next) {
            size_t end = configText.find_first_of(" \t\f\r\v\n", start);
            if (end == std::string::npos || end > next)
                end = next;
            const std::string word = configText.substr(start, end - start);
            // Within a list only "*" has a meaning. In "SCSI", "a.o", "NIC", "b.o", "*", the
            // marker "SCSI" gives a.o, NIC and b.o, while the marker "NIC" gives b.o alone.
            if (!inside)
                inside = word == marker;
            else if (word == "*")
                inside = false;
            else
                items.push_back(word);
        }
        pos = next + 1;
    }
    return items;
}

std::string historyDate(time_t t)
{
    struct tm tm;
    // A time that cannot be converted gives an empty string, not a made-up date.
    if (localtime_r(&t, &tm) == nullptr)
        return std::string();
    char text[64];
    // tm_mon counts from 0 and tm_year from 1900. Month and day are not padded: 1000000000 in UTC
    // gives "9/9/2001 01:46".
    snprintf(text, sizeof text, "%d/%d/%d %02d:%02d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900, tm.tm_hour,
             tm.tm_min);
    return text;
}

std::string historyDateLong(time_t t)
{
    struct tm tm;
    if (localtime_r(&t, &tm) == nullptr)
        return std::string();
    char text[80];
    // The number after the point is the daylight-saving flag, not a fraction of a second:
    // 1000000000 in UTC gives "9/9/2001 01:46:40.0".
    snprintf(text, sizeof text, "%d/%d/%d %02d:%02d:%02d.%d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900, tm.tm_hour,
             tm.tm_min, tm.tm_sec, tm.tm_isdst);
    return text;
}
