// Hardware event log library (libqxevtapi), simulated.
//
// The log is shared by every process of the machine: records, cursors and
// the erase time live in files under /var/qxserver/platform/ (below
// $QX_ROOT), changed under an fcntl lock on "sel.lock" there; reads that
// move no cursor read a map of the records without the lock. The log holds at
// most QXEL_CAPACITY records; a full log refuses writes and keeps what it
// has. Every call returns 0 on success and one of the QXEL_ERR_ codes
// otherwise. Time stamps are UTC seconds.
#ifndef QX_QXEVTAPI_H
#define QX_QXEVTAPI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    QXEL_SUCCESS = 0,
    QXEL_ERR_NOT_FOUND = 1,   // no such record, or no unseen record left
    QXEL_ERR_FULL = 2,        // the log holds QXEL_CAPACITY records
    QXEL_ERR_IO = 3,          // a state file could not be read, written or locked
    QXEL_ERR_INVALID = 4,     // null pointer or refused argument
    QXEL_ERR_SIMULATED = 5    // failure switched on for tests (qxplatform sel fail)
};

enum { QXEL_CAPACITY = 512 };

// Record id that ends a walk with QXEL_ReadEvent.
enum { QXEL_LAST_RECORD_ID = 0xFFFF };

// Longest location text of QXEL_GetSdrDescription, without the NUL.
enum { QXEL_SDR_DESCRIPTION_MAX = 33 };

#pragma pack(push, 1)

// The 16-byte IPMI System Event Record, little-endian.
typedef struct Sel {
    uint16_t recordId;
    uint8_t recordType;   // 2: system event
    uint32_t timestamp;   // seconds
    uint8_t generatorId;
    uint8_t generatorLun;
    uint8_t eventVersion;   // event message format 2 or 3
    uint8_t sensorType;
    uint8_t sensorNumber;
    uint8_t eventTrigger;   // event/reading type
    uint8_t eventData1;     // low nibble: the event offset
    uint8_t eventData2;
    uint8_t eventData3;
} Sel, SEL;

typedef struct QxelReportingInfo {
    int32_t snmpId;
    int32_t dmiId;
    int32_t qxelId;
} QxelReportingInfo;

typedef struct EvtStruct {
    Sel selEntry;
    int32_t convertedReading;
    int32_t convertedThreshold;
    char szAddString[256];     // additional text, fields split by "!"
    char szEventString[256];   // event text (filled by the caller)
    QxelReportingInfo reportingInfo;
} EvtStruct, QXEL_EVENT;

#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(Sel) == 16, "Sel is the 16-byte system event record");
static_assert(sizeof(EvtStruct) == 548, "EvtStruct is 548 bytes");
#else
_Static_assert(sizeof(Sel) == 16, "Sel is the 16-byte system event record");
_Static_assert(sizeof(EvtStruct) == 548, "EvtStruct is 548 bytes");
#endif

// The oldest record not yet returned under bookmark (a name of 1 to 128
// printable ASCII characters without blanks). The cursor is kept in the
// state directory, so it survives the process; a name never used before
// starts at the oldest record, and QXEL_ClearEventLog resets every cursor.
// QXEL_ERR_NOT_FOUND when nothing is left. A record whose cursor cannot be
// stored is not returned (it comes again on the next call).
int QXEL_ReadNextUnseenEvent(EvtStruct* evt, const char* bookmark);

// Record by id; id 0 reads the oldest record. *next receives the id of the
// following record, or QXEL_LAST_RECORD_ID after the newest one and on any
// failure, so that a walk always ends. id is read before *next is written.
int QXEL_ReadEvent(int id, int* next, EvtStruct* evt);

// Record at 0-based position row, oldest first.
int QXEL_ReadEventLogEntry(int row, EvtStruct* evt);

// Converts a format 2 record to format 3 in place: event/reading type 0xE7
// (sensor-specific, format 2) becomes 0x6F and 0xE8 becomes 0x70; every
// other type is the same in both formats and is kept. eventVersion becomes
// 3; no other field changes. A record that is not of format 2 is left as it
// is. QXEL_ERR_INVALID for a null pointer.
int QXEL_MapEventRecord2to3(Sel* sel);

int QXEL_GetNumberOfEvents(int* count);
int QXEL_GetFreeSpace(int* freeSlots);

// Time of the last clear: 4 bytes, UTC seconds, little-endian; 0 when the
// log was never cleared.
int QXEL_GetEraseTime(void* buffer4);

// Empties the log, stores the erase time and resets every cursor.
int QXEL_ClearEventLog(void);

// Appends a record with text (null: none; cut at 255 characters) as its
// additional text. The library assigns the record id whatever the caller's
// recordId holds; a time stamp of 0 becomes the current time, any other is
// kept. The caller's record is not changed. QXEL_ERR_FULL when the log holds
// QXEL_CAPACITY records.
int QXEL_WriteEvent(const Sel* sel, const char* text);

// Location text of the record's sensor (at most QXEL_SDR_DESCRIPTION_MAX
// characters and a NUL, so text must hold 34 bytes). QXEL_ERR_NOT_FOUND for
// a sensor the platform does not describe.
int QXEL_GetSdrDescription(const EvtStruct* evt, char* text);

// Log upkeep. The simulated log keeps no separate software events; the sync
// drops a torn record left at the end of the log by a writer that died.
int QXEL_SortSoftEvents(void);
int QXEL_SyncEventLog(void);

// Path of the event specification file ($QX_ROOT/usr/qxserver/etc/evtspec.cfg).
// The text stays valid until the next call in the same thread.
const char* GetEventSpecFile(void);

// Moves *text past leading blanks (space, tab, line feed, carriage return,
// vertical tab, form feed).
void RemoveWhiteSpace(char** text);

// Debug output; goes to the log at debug level, never to stdout or stderr
// (agents answer snmpd there).
void QXELPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

#ifdef __cplusplus
}
#endif

#endif
