#include "callbacks.h"

#include "agent.h"
#include "fileio.h"
#include "log.h"
#include "qxevtapi.h"
#include "qxpaths.h"
#include "registry.h"
#include "rootpath.h"
#include "safefile.h"
#include "strtoken.h"
#include "subtrees.h"

#include <cctype>
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char MIB[] = QX_SUBTREE_QXSELAGT;
const char* const FILTER_FILE = kSelFilterFile;
const char FILTER_SECTION[] = "Criterion";
const char* const EVTSPEC_FILE = kEventSpecFile;
const char VERSION_KEY[] = "SOFTWARE\\Quenmark\\Porlavix=Version";
// Shown to managers as the log's name; no such file is read.
const char* const LOG_FILE_NAME = kSelLogFile;

const char* const INDEX_FILE = kSelIndexFile;
const uint32_t INDEX_MAGIC = 0x49534C51;   // "QLSI"
const uint32_t INDEX_VERSION = 1;

// What this run has read: the index, the row answered last (a request reads
// one row, several columns of it at most) and the specification file.
bool indexKnown = false;
SelIndex selIndex;
int loadedRow = -1;
LogEntry loaded;
bool severityKnown = false;
std::unique_ptr<ParseFileClass> specFile;

uint32_t checksum(const std::string& bytes)
{
    uint32_t h = 2166136261u;
    for (unsigned char c : bytes)
        h = (h ^ c) * 16777619u;
    return h;
}

template <class T>
void put(std::string& out, const T& value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

bool sameMark(const SelIndex::Mark& a, const SelIndex::Mark& b)
{
    return a.count == b.count && memcmp(a.eraseTime, b.eraseTime, sizeof a.eraseTime) == 0 &&
           memcmp(&a.first, &b.first, sizeof a.first) == 0 && memcmp(&a.last, &b.last, sizeof a.last) == 0;
}

// The stored index: this header, then `rows` positions of 4 bytes. A run
// reads the header and the one position it answers, so its cost does not
// grow with the log; the file is replaced whole (safeRewrite), and each
// position read is checked against the record it names.
#pragma pack(push, 1)
struct StoredIndex {
    uint32_t magic;
    uint32_t version;
    SelectionType criteria;
    uint8_t reserved;
    SelIndex::Mark mark;
    uint32_t rows;
    uint32_t checksum;   // over the bytes before it
};
#pragma pack(pop)

uint32_t headerChecksum(const StoredIndex& h)
{
    return checksum(std::string(reinterpret_cast<const char*>(&h), offsetof(StoredIndex, checksum)));
}

std::string encode(const SelIndex& index)
{
    StoredIndex h;
    memset(&h, 0, sizeof h);
    h.magic = INDEX_MAGIC;
    h.version = INDEX_VERSION;
    h.criteria = index.criteria;
    h.mark = index.mark;
    h.rows = static_cast<uint32_t>(index.lines.size());
    h.checksum = headerChecksum(h);
    std::string out(reinterpret_cast<const char*>(&h), sizeof h);
    for (uint32_t line : index.lines)
        put(out, line);
    return out;
}

void closeStored(SelIndex& index)
{
    if (index.fd >= 0)
        close(index.fd);
    index.fd = -1;
}

// Opens the stored index when it is of this format and holds for the
// criteria and the mark.
bool openStored(const std::string& path, SelIndex& index)
{
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    StoredIndex h;
    struct stat st;
    if (pread(fd, &h, sizeof h, 0) != static_cast<ssize_t>(sizeof h) || h.magic != INDEX_MAGIC ||
        h.version != INDEX_VERSION || h.checksum != headerChecksum(h) || fstat(fd, &st) != 0 ||
        st.st_size != static_cast<off_t>(sizeof h + static_cast<uint64_t>(h.rows) * sizeof(uint32_t)) ||
        h.criteria.sensor != index.criteria.sensor || h.criteria.trigger != index.criteria.trigger ||
        h.criteria.offset != index.criteria.offset || !sameMark(h.mark, index.mark)) {
        close(fd);
        return false;
    }
    index.rows = h.rows;
    index.fd = fd;
    return true;
}

// The log position of row `row`; false when the stored index cannot give it.
bool lineOf(const SelIndex& index, uint32_t row, uint32_t& line)
{
    if (index.fd < 0) {
        line = index.lines[row];
        return true;
    }
    off_t at = static_cast<off_t>(sizeof(StoredIndex) + static_cast<uint64_t>(row) * sizeof line);
    return pread(index.fd, &line, sizeof line, at) == static_cast<ssize_t>(sizeof line);
}

// Whether the criteria select a record: 0 in a field means any value.
bool selects(const SelectionType& c, const Sel& sel)
{
    return (c.sensor == 0 || c.sensor == sel.sensorType) && (c.trigger == 0 || c.trigger == sel.eventTrigger) &&
           (c.offset == 0 || (c.offset & 0x0F) == (sel.eventData1 & 0x0F));
}

// The log's mark; false when the library cannot give it (the index is then
// built for this run only).
bool readMark(SelIndex::Mark& mark)
{
    memset(&mark, 0, sizeof mark);
    if (QXEL_GetNumberOfEvents(&mark.count) != 0 || mark.count < 0 || QXEL_GetEraseTime(mark.eraseTime) != 0)
        return false;
    if (mark.count == 0)
        return true;
    EvtStruct evt;
    if (QXEL_ReadEventLogEntry(0, &evt) != 0)
        return false;
    mark.first = evt.selEntry;
    if (QXEL_ReadEventLogEntry(mark.count - 1, &evt) != 0)
        return false;
    mark.last = evt.selEntry;
    return true;
}

// The positions of the selected records, by the filtered walk over the log.
void scanLog(SelIndex& index)
{
    index.lines.clear();
    LogFileClass file;
    file.SetCriteria(index.criteria.sensor, index.criteria.trigger, index.criteria.offset);
    file.Open();
    SELRecordType record;
    unsigned line = 0;
    while (file.GetNextLogEntry(&record, &line, nullptr) == 0)
        index.lines.push_back(line);
    file.Close();
    index.rows = static_cast<uint32_t>(index.lines.size());
}

// Row `row` into `loaded`: 1 when read, 0 when the log cannot give it, -1
// when the stored index names a record that cannot be that row.
int readRow(const SelIndex& rows, int row)
{
    uint32_t line = 0;
    if (!lineOf(rows, static_cast<uint32_t>(row), line))
        return -1;
    // A stored row r is the r-th selected record: never before position r,
    // within the log, and selected.
    const bool stored = rows.fd >= 0;
    if (stored && (line < static_cast<uint32_t>(row) || line >= static_cast<uint32_t>(rows.mark.count)))
        return -1;
    EvtStruct evt;
    if (QXEL_ReadEventLogEntry(static_cast<int>(line), &evt) != 0)
        return 0;
    if (stored && !selects(rows.criteria, evt.selEntry))
        return -1;
    memset(&loaded, 0, sizeof loaded);
    loaded.logEntrySEL = evt.selEntry;
    loaded.logEntryLineNum = line;
    memcpy(loaded.logEntryText, evt.szAddString, sizeof evt.szAddString);
    loaded.logEntryText[sizeof loaded.logEntryText - 1] = '\0';
    return 1;
}

void rebuildIndex();

const LogEntry* row(int index)
{
    const SelIndex& rows = ensureSelIndex();
    if (index < 0 || static_cast<uint32_t>(index) >= rows.rows)
        return nullptr;
    if (index == loadedRow)
        return &loaded;
    loadedRow = -1;
    severityKnown = false;
    int got = readRow(rows, index);
    if (got < 0) {
        // A damaged index: this run walks the log, and stores it anew.
        rebuildIndex();
        if (static_cast<uint32_t>(index) >= rows.rows)
            return nullptr;
        got = readRow(rows, index);
    }
    if (got <= 0)
        return nullptr;
    loadedRow = index;
    return &loaded;
}

// The severity the specification file gives the row's kind; empty when the
// file or the kind's Severity key is missing.
const char* severityOf(LogEntry& entry)
{
    if (severityKnown)
        return entry.logEntrySeverity;
    severityKnown = true;
    entry.logEntrySeverity[0] = '\0';
    if (!specFile) {
        specFile.reset(new ParseFileClass);
        specFile->StartParse(qxPath(EVTSPEC_FILE).c_str());   // without it the severities stay empty
    }
    EventDescType desc;
    if (specFile->IsActive() && GetEventDesc(*specFile, entry.logEntrySEL, &desc) == 0 && desc.sdSeverity.pb != nullptr)
        CopySlice(desc.sdSeverity, entry.logEntrySeverity, sizeof entry.logEntrySeverity);
    return entry.logEntrySeverity;
}

// A text ends at its first line break: the answer to snmpd is three lines.
bool setLine(SnmpValue* value, const char* text, size_t size)
{
    // strnlen keeps the scan inside the field even if it holds no terminator. The text "first
    // line\nsecond line" leaves n at 10 and answers "first line"; a text that starts with a break
    // leaves 0 and answers an empty string, not a failure.
    size_t n = strnlen(text, size);
    for (size_t i = 0; i < n; ++i) {
        if (text[i] == '\n' || text[i] == '\r') {
            n = i;
            break;
        }
    }
    if (n == 0)
        return value->setValue("", 0);
    return value->setValue(text, static_cast<unsigned>(n));
}

// Token `which` of the registry's version text as a decimal number.
bool versionPart(unsigned which, SnmpValue* value)
{
    char text[37];
    memset(text, 0, sizeof text);
    // One byte less than the buffer is offered, which leaves room for the terminator set below.
    // With "3.7" token 0 gives 3 and token 1 gives 7; with "5" there is no token 1, so that get
    // fails.
    if (GetRegData(VERSION_KEY, text, sizeof text - 1) != 0)
        return false;
    text[sizeof text - 1] = '\0';
    StringTokenizer tokens(text, ". \n\r\t\f");
    if (tokens.getTokenCount() <= which)
        return false;
    const std::string& token = tokens.getToken(which);
    // atoi turns text without digits into 0, which would look like a real version number, so a
    // token that does not start with a digit fails instead.
    if (token.empty() || !isdigit(static_cast<unsigned char>(token[0])))
        return false;
    return value->setValue(atoi(token.c_str()));
}

// A log without a filter shows nothing until a manager picks one: a missing
// sensor selects nothing, a missing trigger or offset any value.
int filterDefault(const char* key)
{
    return strcmp(key, "sensor") == 0 ? 255 : 0;
}

// Reads the file anew at each call and returns the number unmasked, so a get shows a stored 256 as
// 256 although getCriteria narrows it to 0.
int filterValue(const char* key)
{
    return GetPrivateProfileInt(FILTER_SECTION, key, filterDefault(key), qxPath(FILTER_FILE).c_str());
}

// Stores the number as decimal text without a range check; narrowing to a byte is left to
// getCriteria. The rows already in logTable stay as they are until the table is built again.
bool setFilter(const char* key, const SnmpValue& value)
{
    std::string text = std::to_string(value.asInteger());
    if (WritePrivateProfileString(FILTER_SECTION, key, text.c_str(), qxPath(FILTER_FILE).c_str()) == 0) {
        log(LOG_WARNING, "Cannot store the filter %s\n", key);
        return false;   // commit-failed
    }
    return true;
}

}   // namespace

int iNextLog = 0;

LogFileClass::LogFileClass(const char* pszName)
    : hFile(-1), pszFileName(pszName), pszBuiltSpec(pszName), iLine(0), iRead(0), Criteria{0, 0, 0}
{
}

LogFileClass::~LogFileClass()
{
    Close();
}

void LogFileClass::SetCriteria(unsigned char sensor, unsigned char trigger, unsigned char offset)
{
    Criteria.sensor = sensor;
    Criteria.trigger = trigger;
    Criteria.offset = offset;
}

int LogFileClass::Open()
{
    iLine = 0;
    iRead = 0;
    return 0;
}

// Besides the object's own counters this rewinds the shared cursor to the oldest record, which the
// next walk relies on. The destructor comes through here too, so destroying one object rewinds the
// cursor for the others.
int LogFileClass::Close()
{
    iLine = 0;
    iRead = 0;
    iNextLog = 0;
    return 0;
}

bool LogFileClass::FSelectSEL(const Sel& sel) const
{
    return selects(Criteria, sel);
}

int LogFileClass::GetNextLogEntry(SELRecordType* record, unsigned* lineNum, char* text)
{
    if (Criteria.sensor == 255 || record == nullptr)
        return 1;
    // Record ids are 16 bits: no honest walk reads more records than that,
    // whatever ids the library hands back.
    while (iNextLog != QXEL_LAST_RECORD_ID && iRead < QXEL_LAST_RECORD_ID) {
        // The position is taken before the filter is applied, so skipped records count too: if the
        // first record is filtered out, the first one delivered has position 1.
        unsigned position = iLine;
        EvtStruct evt;   // filled by a read that succeeds
        // The current id is copied because the call below overwrites iNextLog with the id of the
        // following record.
        int id = iNextLog;
        if (QXEL_ReadEvent(id, &iNextLog, &evt) != 0)
            return 1;
        ++iRead;
        ++iLine;
        if (iNextLog == 0)
            iNextLog = QXEL_LAST_RECORD_ID;   // 0 would start over at the oldest record
        if (!FSelectSEL(evt.selEntry))
            continue;
        *record = evt.selEntry;
        if (lineNum != nullptr)
            *lineNum = position;
        if (text != nullptr) {
            memcpy(text, evt.szAddString, sizeof evt.szAddString);
            text[sizeof evt.szAddString - 1] = '\0';
        }
        return 0;
    }
    return 1;
}

// Keeps the low byte of each stored number: 263 becomes 7, 256 becomes 0 and so matches any value,
// and -1 becomes 255, which as a sensor selects nothing.
void getCriteria(SelectionType& criteria)
{
    criteria.sensor = static_cast<unsigned char>(filterValue("sensor") & 0xFF);
    criteria.trigger = static_cast<unsigned char>(filterValue("trigger") & 0xFF);
    criteria.offset = static_cast<unsigned char>(filterValue("offset") & 0xFF);
}

void resetLogTable()
{
    indexKnown = false;
    closeStored(selIndex);
    selIndex.lines.clear();
    selIndex.rows = 0;
    loadedRow = -1;
    severityKnown = false;
    specFile.reset();
}

namespace {

// Walks the log for this run's index, and stores it when the log stood
// still meanwhile; the index is a cache, so a store that fails costs the
// next run a walk, nothing more.
void rebuildIndex()
{
    SelIndex& index = selIndex;
    closeStored(index);
    loadedRow = -1;
    SelIndex::Mark before;
    bool marked = readMark(before);
    scanLog(index);
    SelIndex::Mark after;
    if (marked && readMark(after) && sameMark(before, after)) {
        index.mark = before;
        int err = safeRewrite(qxPath(INDEX_FILE), encode(index), 0644);
        if (err != 0)
            log(LOG_DEBUG, "Cannot store the record index (errno=%d)\n", err);
    } else {
        index.mark = after;
    }
}

}   // namespace

const SelIndex& ensureSelIndex()
{
    if (indexKnown)
        return selIndex;
    indexKnown = true;
    loadedRow = -1;
    SelIndex& index = selIndex;
    closeStored(index);
    getCriteria(index.criteria);
    index.lines.clear();
    index.rows = 0;
    if (index.criteria.sensor == 255)
        return index;   // selects nothing, whatever the log holds
    if (readMark(index.mark) && openStored(qxPath(INDEX_FILE), index))
        return index;
    rebuildIndex();
    return index;
}

bool loadObjects(const AgentRequest&)
{
    const SNMP_ACCESS RO = SNMP_READONLY;
    SnmpRegistrar add(objects, MIB);
    add.scalar(".1.0", SNMP_INTEGER, RO, getVersion);
    add.scalar(".2.0", SNMP_INTEGER, RO, getRevision);
    add.scalar(".3.0", SNMP_INTEGER, RO, getMibVersion);
    add.scalar(".4.0", SNMP_INTEGER, RO, getMibRevision);
    add.scalar(".5.0", SNMP_INTEGER, RO, getNumEntries);
    // The record columns, .6.1.1 to .6.1.16, in the order of their arcs.
    const struct {
        SNMP_TYPE type;
        SNMP_GET_FUNC get;
    } columns[] = {
        {SNMP_INTEGER, getIndex},        {SNMP_INTEGER, getRecordID},    {SNMP_INTEGER, getRecordType},
        {SNMP_INTEGER, getTimestamp},    {SNMP_INTEGER, getGeneratorID}, {SNMP_INTEGER, getGeneratorLUN},
        {SNMP_INTEGER, getEventVersion}, {SNMP_INTEGER, getSensorType},  {SNMP_INTEGER, getSensorNumber},
        {SNMP_INTEGER, getEventTrigger}, {SNMP_INTEGER, getEventData1},  {SNMP_INTEGER, getEventData2},
        {SNMP_INTEGER, getEventData3},   {SNMP_INTEGER, getLineNum},     {SNMP_STRING, getStrInfo},
        {SNMP_STRING, getSeverity},
    };
    const SnmpRows records = {countLogEntry, 1, 1};
    int arc = 1;
    for (const auto& c : columns)
        add.column((".6.1." + std::to_string(arc++) + ".1").c_str(), records, c.type, RO, c.get);
    add.scalar(".7.0", SNMP_INTEGER, SNMP_READWRITE, getFilterSensorType, setFilterSensorType);
    add.scalar(".8.0", SNMP_INTEGER, SNMP_READWRITE, getFilterEventTrigger, setFilterEventTrigger);
    add.scalar(".9.0", SNMP_INTEGER, SNMP_READWRITE, getFilterOffset, setFilterOffset);
    add.scalar(".10.0", SNMP_STRING, RO, getLogFile);
    return true;
}

int countLogEntry(int, const SnmpOid&)
{
    return static_cast<int>(ensureSelIndex().rows);
}

bool getVersion(int, SnmpValue* value, const SnmpOid&)
{
    return versionPart(0, value);
}
bool getRevision(int, SnmpValue* value, const SnmpOid&)
{
    return versionPart(1, value);
}
bool getMibVersion(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(1);
}
bool getMibRevision(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(2);
}

bool getNumEntries(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(static_cast<int>(ensureSelIndex().rows));
}

#define SEL_FIELD_GETTER(name, expr)                                                                                   \
    bool name(int index, SnmpValue* value, const SnmpOid&)                                                             \
    {                                                                                                                  \
        const LogEntry* e = row(index);                                                                                \
        if (e == nullptr)                                                                                              \
            return false;                                                                                              \
        return value->setValue(static_cast<int>(expr));                                                                \
    }

// The index handed in is 0-based while managers count rows from 1. The timestamp below goes
// through int32_t, so one with the top bit set is reported as a negative number.
SEL_FIELD_GETTER(getIndex, index + 1)
SEL_FIELD_GETTER(getRecordID, e->logEntrySEL.recordId)
SEL_FIELD_GETTER(getRecordType, e->logEntrySEL.recordType)
SEL_FIELD_GETTER(getTimestamp, static_cast<int32_t>(e->logEntrySEL.timestamp))
SEL_FIELD_GETTER(getGeneratorID, e->logEntrySEL.generatorId)
SEL_FIELD_GETTER(getGeneratorLUN, e->logEntrySEL.generatorLun)
SEL_FIELD_GETTER(getEventVersion, e->logEntrySEL.eventVersion)
SEL_FIELD_GETTER(getSensorType, e->logEntrySEL.sensorType)
SEL_FIELD_GETTER(getSensorNumber, e->logEntrySEL.sensorNumber)
SEL_FIELD_GETTER(getEventTrigger, e->logEntrySEL.eventTrigger)
SEL_FIELD_GETTER(getEventData1, e->logEntrySEL.eventData1)
SEL_FIELD_GETTER(getEventData2, e->logEntrySEL.eventData2)
SEL_FIELD_GETTER(getEventData3, e->logEntrySEL.eventData3)
SEL_FIELD_GETTER(getLineNum, e->logEntryLineNum)

#undef SEL_FIELD_GETTER

bool getStrInfo(int index, SnmpValue* value, const SnmpOid&)
{
    const LogEntry* e = row(index);
    return e != nullptr && setLine(value, e->logEntryText, sizeof e->logEntryText);
}

bool getSeverity(int index, SnmpValue* value, const SnmpOid&)
{
    const LogEntry* e = row(index);
    return e != nullptr && setLine(value, severityOf(loaded), sizeof loaded.logEntrySeverity);
}

bool getFilterSensorType(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(filterValue("sensor"));
}
bool getFilterEventTrigger(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(filterValue("trigger"));
}
bool getFilterOffset(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(filterValue("offset"));
}
bool setFilterSensorType(int, const SnmpValue& value, const SnmpOid&)
{
    return setFilter("sensor", value);
}
bool setFilterEventTrigger(int, const SnmpValue& value, const SnmpOid&)
{
    return setFilter("trigger", value);
}
bool setFilterOffset(int, const SnmpValue& value, const SnmpOid&)
{
    return setFilter("offset", value);
}

bool getLogFile(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(LOG_FILE_NAME, 0);
}
