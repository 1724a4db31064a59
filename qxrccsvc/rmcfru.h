// The FRU reader of the remote management card: reads the card's FRU
// inventory data through its controller object and finds the board info
// fields and the management access records in it. Nothing outside the data
// read is ever looked at: offsets and lengths that point past it give
// absent fields and empty texts.
#ifndef QX_RMCFRU_H
#define QX_RMCFRU_H

#include "qxipmapi.h"

#include <cstdint>

// Board info area fields, in their order.
enum biaDataTypes {
    iBoardManufacturerName = 0,
    iBoardProductName = 1,
    iSerialNumber = 2,
    iPartNumber = 3,
    iFruFileId = 4
};

// Subtypes of the management access records.
enum ipmi10MrrMgmtSubTypes {
    i10mrrstSysMgmtUrl = 1,
    i10mrrstSysName = 2,
    i10mrrstSysIp = 3,
    i10mrrstCmpMgmtUrl = 4,
    i10mrrstCmpName = 5,
    i10mrrstCmpIpAddr = 6,
    i10mrrstSysId = 7
};

// One record of the multi-record area, at m_DataStart.
class MRRecord {
public:
    explicit MRRecord(const uint8_t* start) : m_DataStart(start) {}
    const uint8_t* getDataStart() const { return m_DataStart; }
    uint8_t getRecordType() const { return m_DataStart[0]; }
    bool isEndOfList() const { return (m_DataStart[1] & 0x80) != 0; }
    uint8_t getFormat() const { return m_DataStart[1] & 0x0F; }
    unsigned getRecordLength() const { return getFormat() != 0 ? m_DataStart[2] + 5u : m_DataStart[2] * 8u; }
    int getDataLength() const { return static_cast<int>(getRecordLength()) - 5; }
    const uint8_t* getPayload() const { return m_DataStart + 5; }

private:
    const uint8_t* m_DataStart;
};

// Maps a management subtype to the record type of a format-0 record: 4 to
// 3, 5 to 4, 6 to 5, everything else to 255 (no record).
uint8_t xlatMrrId10toQx(int subtype);

class rmcfru {
public:
    explicit rmcfru(CIPMControllerExport* controller);
    ~rmcfru();
    rmcfru(const rmcfru&) = delete;
    rmcfru& operator=(const rmcfru&) = delete;

    // 0 data read (possibly 0 bytes), -1 no controller, -2 gave up: seven
    // exceptions, or a read that delivered nothing.
    int readFRUdata();

    const char* getBoardManufacturerName();
    const char* getBoardProductName();
    const char* getSerialNumber();
    const char* getPartNumber();
    const char* getFruFileId();
    const char* getSystemMgmtUrl();
    const char* getSystemName();
    const char* getSystemPingAddress();
    const char* getComponentUrl();
    const char* getComponentName();
    const char* getComponentPingAddress();
    // The first 16-bit word of the system id record's data, 0xFFFF when absent.
    uint16_t getSystemUniqueId();

    uint16_t size() const { return m_BufferSize; }
    uint8_t version() const { return m_Version; }

    // Records after the first: the walk stops at the end-of-list record, at
    // a record that does not advance and at one that would end past the data.
    const MRRecord* getFirstMRRecord();
    const MRRecord* getNextMRRecord();
    const MRRecord* findManagementRecord(int subtype);

private:
    const char* boardText(int field);
    const char* managementText(int subtype);
    // The record at offset when its header and all of it lie inside the data.
    const MRRecord* recordAt(unsigned offset);

    char m_TextBuffer[256];
    CIPMControllerExport* m_RmcController;
    MRRecord* m_LastMRRecord;
    uint8_t* m_Buffer;
    uint16_t m_BufferSize;
    uint8_t m_Version;
};

#endif
