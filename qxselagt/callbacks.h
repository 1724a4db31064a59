// qxselagt: the SEL parse-log MIB (.1.3.6.1.4.1.47319.2.23.29), a filtered
// table of the raw records of the hardware event log.
#ifndef QX_SELAGT_CALLBACKS_H
#define QX_SELAGT_CALLBACKS_H

#include "agent.h"
#include "evtdesc.h"

#include <cstdint>
#include <vector>

// A filter: 0 in a field means any value; a sensor of 255 selects nothing.
struct SelectionType {
    unsigned char sensor;
    unsigned char trigger;
    unsigned char offset;
};

// The filtered walk over the event log by record id.
class LogFileClass {
public:
    explicit LogFileClass(const char* pszName = nullptr);
    ~LogFileClass();

    void SetCriteria(unsigned char sensor, unsigned char trigger, unsigned char offset);
    int Open();
    int Close();
    // 0 when a selected record was delivered (its 16 bytes, its 0-based
    // position among all records read, its additional text into a buffer of
    // 256 bytes); nonzero when none is left. lineNum and text may be null.
    int GetNextLogEntry(SELRecordType* record, unsigned* lineNum, char* text);
    const char* GetFileName() const { return pszFileName; }

private:
    bool FSelectSEL(const Sel& sel) const;

    // hFile and pszBuiltSpec belong to the record's layout; nothing reads them.
    [[maybe_unused]] int hFile;
    const char* pszFileName;
    [[maybe_unused]] const char* pszBuiltSpec;
    unsigned iLine;
    unsigned iRead;   // records read by this walk, to bound it
    SelectionType Criteria;
};

// Record id of the next record to read; 0 starts at the oldest.
extern int iNextLog;

struct LogEntry {
    SELRecordType logEntrySEL;   // as read, not converted
    unsigned logEntryLineNum;
    char logEntryText[256];
    char logEntrySeverity[256];
};

// The rows of the table: the log positions of the records the filter
// selects, in log order. It holds while the filter and the log stay as they
// were when it was built (the log's mark), and is kept in kSelIndexFile, so
// a request reads the one record it answers instead of the whole log.
struct SelIndex {
    // What tells one state of the log from another through the library: the
    // record count, the erase time and the first and last records (the log
    // only grows, and record ids go on across clears).
    struct Mark {
        int32_t count;
        uint8_t eraseTime[4];
        Sel first, last;
    };
    SelectionType criteria;
    Mark mark;
    uint32_t rows = 0;
    // The positions, when this run walked the log; otherwise they are read
    // one at a time from the stored index, open on fd.
    std::vector<uint32_t> lines;
    int fd = -1;
};

// The table hook (agent.h): the whole table, whatever the request.
bool loadObjects(const AgentRequest& request);

// Reads the filter; a missing file or `sensor` key selects nothing (255), a
// missing `trigger` or `offset` key is 0, any value.
void getCriteria(SelectionType& criteria);
// The index of this run: the stored one when it holds, else built from the
// whole log (and stored).
const SelIndex& ensureSelIndex();
// Forgets what this run has read, so that the next use looks again (for tests).
void resetLogTable();

int countLogEntry(int index, const SnmpOid& oid);

bool getVersion(int index, SnmpValue* value, const SnmpOid& oid);
bool getRevision(int index, SnmpValue* value, const SnmpOid& oid);
bool getMibVersion(int index, SnmpValue* value, const SnmpOid& oid);
bool getMibRevision(int index, SnmpValue* value, const SnmpOid& oid);
bool getNumEntries(int index, SnmpValue* value, const SnmpOid& oid);
bool getIndex(int index, SnmpValue* value, const SnmpOid& oid);
bool getRecordID(int index, SnmpValue* value, const SnmpOid& oid);
bool getRecordType(int index, SnmpValue* value, const SnmpOid& oid);
bool getTimestamp(int index, SnmpValue* value, const SnmpOid& oid);
bool getGeneratorID(int index, SnmpValue* value, const SnmpOid& oid);
bool getGeneratorLUN(int index, SnmpValue* value, const SnmpOid& oid);
bool getEventVersion(int index, SnmpValue* value, const SnmpOid& oid);
bool getSensorType(int index, SnmpValue* value, const SnmpOid& oid);
bool getSensorNumber(int index, SnmpValue* value, const SnmpOid& oid);
bool getEventTrigger(int index, SnmpValue* value, const SnmpOid& oid);
bool getEventData1(int index, SnmpValue* value, const SnmpOid& oid);
bool getEventData2(int index, SnmpValue* value, const SnmpOid& oid);
bool getEventData3(int index, SnmpValue* value, const SnmpOid& oid);
bool getLineNum(int index, SnmpValue* value, const SnmpOid& oid);
bool getStrInfo(int index, SnmpValue* value, const SnmpOid& oid);
bool getSeverity(int index, SnmpValue* value, const SnmpOid& oid);
bool getFilterSensorType(int index, SnmpValue* value, const SnmpOid& oid);
bool setFilterSensorType(int index, const SnmpValue& value, const SnmpOid& oid);
bool getFilterEventTrigger(int index, SnmpValue* value, const SnmpOid& oid);
bool setFilterEventTrigger(int index, const SnmpValue& value, const SnmpOid& oid);
bool getFilterOffset(int index, SnmpValue* value, const SnmpOid& oid);
bool setFilterOffset(int index, const SnmpValue& value, const SnmpOid& oid);
bool getLogFile(int index, SnmpValue* value, const SnmpOid& oid);

#endif
