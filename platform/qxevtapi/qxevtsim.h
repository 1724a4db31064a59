// Controls of the simulated event log that no program of the suite calls:
// the qxplatform tool and the tests use them to look at and to break the
// simulated hardware.
#ifndef QX_QXEVTSIM_H
#define QX_QXEVTSIM_H

#include "qxevtapi.h"

#include <cstring>
#include <string>

namespace qxevtsim {

// The state directory ($QX_ROOT/var/qxserver/platform) and the files of the
// log in it.
std::string stateDir();
std::string recordFile();     // the header slots, then the records
std::string bookmarkFile();   // one slot per bookmark name
std::string lockFile();

// Layout of recordFile(): two header slots, the newer of which describes
// the log, then record r (0-based, oldest first) at
// RECORDS_START + r * RECORD_SIZE. The file has room for QXEL_CAPACITY
// records from its creation on.
enum { HEADER_SLOT_SIZE = 512, RECORDS_START = 1024, RECORD_SIZE = 288 };

// Bytes this process has read from the files of the log so far, by read
// calls or from the map of the records.
unsigned long long bytesRead();

// Times this process has taken the log's lock so far.
unsigned long long locksTaken();

// Failure switches: while set, every call of that kind fails with
// QXEL_ERR_SIMULATED. Reads are the calls that only look at the log
// (QXEL_ReadNextUnseenEvent included); writes are QXEL_WriteEvent,
// QXEL_ClearEventLog and the upkeep calls.
enum Failure { FAIL_NONE = 0, FAIL_READ = 1, FAIL_WRITE = 2, FAIL_ALL = 3 };

// Returns 0 or an errno.
int setFailure(int mask);
int failure();

// A system event record as a sensor's controller would log it (record type
// 2, generator 0x20); the library fills in the id, and the time when 0.
inline Sel record(uint8_t sensorType, uint8_t sensorNumber, uint8_t trigger, uint8_t data1, uint8_t data2 = 0,
                  uint8_t data3 = 0, uint8_t version = 3, uint32_t timestamp = 0)
{
    Sel s;
    memset(&s, 0, sizeof s);
    s.recordType = 2;
    s.generatorId = 0x20;
    s.eventVersion = version;
    s.sensorType = sensorType;
    s.sensorNumber = sensorNumber;
    s.eventTrigger = trigger;
    s.eventData1 = data1;
    s.eventData2 = data2;
    s.eventData3 = data3;
    s.timestamp = timestamp;
    return s;
}

}   // namespace qxevtsim

#endif
