/*
 * Answers SNMP requests with a filtered copy of the hardware event log. loadObjects ties object
 * ids to getter and setter functions, and the first of these to need a row or a row count calls
 * ensureLogTable, which reads the filter file, walks the log through LogFileClass and fills
 * logTable. Later getters read that copy, so the rows of one answer agree with the count. The
 * state is global: logTable, tableBuilt and the cursor iNextLog. A walk has to end with Close,
 * because Open leaves the cursor where it stands.
 */
#include "callbacks.h"

#include "agent.h"
#include "fileio.h"
#include "log.h"
#include "qxevtapi.h"
#include "qxpaths.h"
#include "registry.h"
#include "rootpath.h"
#include "strtoken.h"
#include "subtrees.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

const char MIB[] = QX_SUBTREE_QXSELAGT;
const char* const FILTER_FILE = kSelFilterFile;
const char FILTER_SECTION[] = "Criterion";
const char* const EVTSPEC_FILE = kEventSpecFile;
const char VERSION_KEY[] = "SOFTWARE\\Quenmark\\Porlavix=Version";
// Shown to managers as the log's name; no such file is read.
const char* const LOG_FILE_NAME = kSelLogFile;

// Set when a build begins, so an empty log or a filter that selects nothing also counts as built
// and is not walked again.
bool tableBuilt = false;

// Gives the row at a 0-based index, building the table first if needed. The pointer leads into
// vLogEntry, so it must not be kept across resetLogTable; out of range gives null, which the
// getters turn into a failed get.
const LogEntry* row(int index)
{
    ensureLogTable();
    if (index < 0 || index >= logTable.getNumEntries())
        return nullptr;
    return &logTable.vLogEntry[static_cast<size_t>(index)];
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

} // namespace

// The walk's cursor is shared by all LogFileClass objects, so two walks cannot be interleaved.
int iNextLog = 0;
LogEntryTable logTable;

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

// The three tests must all hold, and 0 switches a test off. Offsets compare by low nibble, but the
// switch looks at the whole byte: a criterion of 16 is not 0, so it selects records whose offset
// is 0, which a plain 0 cannot express.
bool LogFileClass::FSelectSEL(const Sel& sel) const
{
    return (Criteria.sensor == 0 || Criteria.sensor == sel.sensorType) &&
           (Criteria.trigger == 0 || Criteria.trigger == sel.eventTrigger) &&
           (Criteria.offset == 0 || (Criteria.offset & 0x0F) == (sel.eventData1 & 0x0F));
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
    logTable.vLogEntry.clear();
    logTable.logFile.Close();
    tableBuilt = false;
}

void ensureLogTable()
{
    if (tableBuilt)
        return;
    tableBuilt = true;
    logTable.vLogEntry.clear();

    SelectionType criteria;
    getCriteria(criteria);
    std::string evtspec = qxPath(EVTSPEC_FILE);
    ParseFileClass parser;
    parser.StartParse(evtspec.c_str());   // without it the severities stay empty

    LogFileClass& file = logTable.logFile;
    file.SetCriteria(criteria.sensor, criteria.trigger, criteria.offset);
    file.Open();
    int records = 0;
    // The unfiltered count is used just to reserve space, so a failure here does no more than let
    // the vector grow step by step. Sensor 255 skips the call, as the walk below then ends before
    // its first read.
    if (criteria.sensor != 255 && QXEL_GetNumberOfEvents(&records) == 0 && records > 0)
        logTable.vLogEntry.reserve(static_cast<size_t>(records));
    // A record's description depends only on its sensor type, trigger and
    // offset (in format 3 values): a log of many records of few kinds looks
    // each kind up once, not once per record.
    std::map<uint32_t, std::string> severities;
    LogEntry entry;
    memset(&entry, 0, sizeof entry);
    while (file.GetNextLogEntry(&entry.logEntrySEL, &entry.logEntryLineNum, entry.logEntryText) == 0) {
        entry.logEntrySeverity[0] = '\0';
        if (parser.IsActive()) {
            // The conversion works on a copy, so the row keeps the record as it was read. Format 2
            // and format 3 records of the same kind then share one key: sensor type 0x07, trigger
            // 0x6F and data byte 0xA1 give 0x076F01.
            Sel kind = entry.logEntrySEL;
            QXEL_MapEventRecord2to3(&kind);
            uint32_t key = static_cast<uint32_t>(kind.sensorType) << 16 | static_cast<uint32_t>(kind.eventTrigger) << 8 |
                           (kind.eventData1 & 0x0Fu);
            auto known = severities.find(key);
            if (known == severities.end()) {
                EventDescType desc;
                char text[sizeof entry.logEntrySeverity] = "";
                if (GetEventDesc(parser, entry.logEntrySEL, &desc) == 0 && desc.sdSeverity.pb != nullptr)
                    CopySlice(desc.sdSeverity, text, sizeof text);
                // A kind without a description is stored with an empty text, so its failed lookup
                // is not repeated either.
                known = severities.emplace(key, text).first;
            }
            // The length plus terminator fits, because the stored string came from a buffer of the
            // same size as logEntrySeverity.
            memcpy(entry.logEntrySeverity, known->second.c_str(), known->second.size() + 1);
        }
        logTable.vLogEntry.push_back(entry);   // every field of entry is set again by the next record
    }
    file.Close();
}

bool loadObjects(const AgentRequest&)
{
    const SNMP_ACCESS RO = SNMP_READONLY;
    SnmpRegistrar add(objects, MIB);
    add.scalar(".1.0", SNMP_INTEGER, RO, getVersion);
    add.scalar(".2.0", SNMP_INTEGER, RO, getRevision);
    add.scalar(".3.0", SNMP_INTEGER, RO, getMibVersion);
    add.scalar(".4.0", SNMP_INTEGER, RO, getMibRevision);
    // From here on the answers depend on the log; the four version scalars above do not touch the
    // table.
    add.scalar(".5.0", SNMP_INTEGER, RO, getNumEntries);
    // The record columns, .6.1.1 to .6.1.16, in the order of their arcs.
    const struct {
        SNMP_TYPE type;
        SNMP_GET_FUNC get;
    } columns[] = {
        {SNMP_INTEGER, getIndex},        {SNMP_INTEGER, getRecordID},     {SNMP_INTEGER, getRecordType},
        {SNMP_INTEGER, getTimestamp},    {SNMP_INTEGER, getGeneratorID},  {SNMP_INTEGER, getGeneratorLUN},
        {SNMP_INTEGER, getEventVersion}, {SNMP_INTEGER, getSensorType},   {SNMP_INTEGER, getSensorNumber},
        {SNMP_INTEGER, getEventTrigger}, {SNMP_INTEGER, getEventData1},   {SNMP_INTEGER, getEventData2},
        {SNMP_INTEGER, getEventData3},   {SNMP_INTEGER, getLineNum},      {SNMP_STRING, getStrInfo},
        {SNMP_STRING, getSeverity},
    };
    const SnmpRows records = {countLogEntry, 1, 1};
    int arc = 1;
    // The arc comes from the position in the array, so a new column belongs at the end: one
    // inserted in the middle would renumber those after it for managers.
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
    ensureLogTable();
    return logTable.getNumEntries();
}

bool getVersion(int, SnmpValue* value, const SnmpOid&) { return versionPart(0, value); }
bool getRevision(int, SnmpValue* value, const SnmpOid&) { return versionPart(1, value); }
bool getMibVersion(int, SnmpValue* value, const SnmpOid&) { return value->setValue(1); }
bool getMibRevision(int, SnmpValue* value, const SnmpOid&) { return value->setValue(2); }

bool getNumEntries(int, SnmpValue* value, const SnmpOid&)
{
    ensureLogTable();
    return value->setValue(logTable.getNumEntries());
}

// The null test comes before expr is evaluated, so expr may use e freely. Even getIndex, which
// does not use e, fails for a row that does not exist.
#define SEL_FIELD_GETTER(name, expr)                              \
    bool name(int index, SnmpValue* value, const SnmpOid&)        \
    {                                                             \
        const LogEntry* e = row(index);                           \
        if (e == nullptr)                                         \
            return false;                                         \
        return value->setValue(static_cast<int>(expr));           \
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
    return e != nullptr && setLine(value, e->logEntrySeverity, sizeof e->logEntrySeverity);
}

bool getFilterSensorType(int, SnmpValue* value, const SnmpOid&) { return value->setValue(filterValue("sensor")); }
bool getFilterEventTrigger(int, SnmpValue* value, const SnmpOid&) { return value->setValue(filterValue("trigger")); }
bool getFilterOffset(int, SnmpValue* value, const SnmpOid&) { return value->setValue(filterValue("offset")); }
bool setFilterSensorType(int, const SnmpValue& value, const SnmpOid&) { return setFilter("sensor", value); }
bool setFilterEventTrigger(int, const SnmpValue& value, const SnmpOid&) { return setFilter("trigger", value); }
bool setFilterOffset(int, const SnmpValue& value, const SnmpOid&) { return setFilter("offset", value); }

bool getLogFile(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(LOG_FILE_NAME, 0);
}
