/*
 * Copies the card's whole FRU inventory into m_Buffer and then answers every getter from that
 * copy. readFRUdata has to succeed first; until then the texts are empty and the record walk finds
 * nothing. Board fields are found by stepping over length bytes, management texts by walking the
 * multi-record area. All text getters return the same m_TextBuffer, so a text holds only until the
 * next one is asked for. The walk keeps its position in m_LastMRRecord, which points into
 * m_Buffer.
 */
#include "rmcfru.h"

#include "log.h"

#include <algorithm>
#include <cstring>

namespace {

// Exceptions one read survives; the next one ends it.
const int kMaxFailures = 6;

// The pause between two tries of a request (none: the controller library
// waits itself).
void delay(int) {}

// The catcher owns what the library throws.
void report(CIPMExceptionExport* e)
{
    // Syslog, not standard output: once detached the service has no
    // standard output, and descriptor 1 may be a file it opened since.
    log(LOG_WARNING, "errorcode = %u\nerror message = %s\n", e->GetErrorCode(), e->GetErrorMessage());
    delete e;
}

}   // namespace

uint8_t xlatMrrId10toQx(int subtype)
{
    switch (subtype) {
    case i10mrrstCmpMgmtUrl:
        return 3;
    case i10mrrstCmpName:
        return 4;
    case i10mrrstCmpIpAddr:
        return 5;
    default:
        return 255;
    }
}

rmcfru::rmcfru(CIPMControllerExport* controller)
    : m_RmcController(controller), m_LastMRRecord(nullptr), m_Buffer(nullptr), m_BufferSize(0), m_Version(0)
{
    memset(m_TextBuffer, 0, sizeof m_TextBuffer);
}

rmcfru::~rmcfru()
{
    delete[] m_Buffer;
    delete m_LastMRRecord;
}

// Asks for the device id, then the size of the area, then the data piece by piece. When one of the
// first two requests fails, data from an earlier read stays in place; a failure while the pieces
// are read drops the buffer.
int rmcfru::readFRUdata()
{
    if (m_RmcController == nullptr)
        return -1;
    // Counted over the whole read, not for each request: six exceptions are survived wherever they
    // fall, and the seventh ends it.
    int failures = 0;
    // Runs one request, sending it again after an exception; false after
    // the failure that ends the read.
    auto attempt = [&](auto request) {
        for (;;) {
            try {
                request();
                return true;
            } catch (CIPMExceptionExport* e) {
                report(e);
                if (++failures > kMaxFailures)
                    return false;
                delay(10);
            }
        }
    };

    GlobGetDeviceIdResponse id;
    memset(&id, 0, sizeof id);
    if (!attempt([&] { m_RmcController->GetDeviceId(&id); }))
        return -2;
    // The version decides how the later requests are laid out: 9 uses the v09 fields, any other
    // value the v10 fields.
    m_Version = id.bVersion;

    FruGetFruInventoryInfoRequest info;
    memset(&info, 0, sizeof info);
    info.bVersion = m_Version;
    info.bRequestLength = m_Version == 9 ? 0 : 1;
    FruGetFruInventoryInfoResponse area;
    memset(&area, 0, sizeof area);
    if (!attempt([&] { area = m_RmcController->GetFruInventoryAreaInfo(info); }))
        return -2;

    // The last record points into the old buffer, so both go together before the new data comes
    // in.
    delete[] m_Buffer;
    delete m_LastMRRecord;
    m_LastMRRecord = nullptr;
    m_BufferSize = area.fruInventoryAreaSize;
    // At least one byte is allocated, so an empty area also leaves a valid buffer. The size of 0
    // then makes the getters report absent fields.
    m_Buffer = new uint8_t[m_BufferSize == 0 ? 1 : m_BufferSize];
    memset(m_Buffer, 0, m_BufferSize == 0 ? 1 : m_BufferSize);
    if (m_BufferSize == 0)
        return 0;

    unsigned offset = 0;
    while (offset < m_BufferSize) {
        // At most 20 bytes are requested at a time: an area of 50 bytes takes requests of 20, 20
        // and 10 when each is delivered in full.
        unsigned want = std::min(m_BufferSize - offset, 20u);
        FruReadFruInventoryDataRequest read;
        memset(&read, 0, sizeof read);
        read.bVersion = m_Version;
        if (m_Version == 9) {
            read.v09.fruInventoryOffset = static_cast<uint16_t>(offset);
            read.v09.readRequestCount = static_cast<uint8_t>(want);
        } else {
            read.v10.fruInventoryOffset = static_cast<uint16_t>(offset);
            read.v10.readRequestCount = static_cast<uint8_t>(want);
        }
        FruReadFruInventoryDataResponse data;
        memset(&data, 0, sizeof data);
        if (!attempt([&] { data = m_RmcController->ReadFruInventoryData(read); })) {
            delete[] m_Buffer;
            m_Buffer = nullptr;
            m_BufferSize = 0;
            return -2;
        }
        // Never more than asked for, than the response holds or than is left.
        unsigned got = std::min({unsigned(data.readActualCount), want, unsigned(sizeof data.inventoryData)});
        // Tested before offset advances, since the loop ends only when offset reaches the size.
        if (got == 0) {
            // A controller that delivers nothing would be asked forever.
            delete[] m_Buffer;
            m_Buffer = nullptr;
            m_BufferSize = 0;
            return -2;
        }
        memcpy(m_Buffer + offset, data.inventoryData, got);
        // Moves on by what came, not by what was asked for. After 8 of 20 bytes the next request
        // starts 8 bytes further on, and no gap is left.
        offset += got;
    }
    return 0;
}

// Returns the text of one board field, or an empty text when the area or the field is not inside
// the data. To reach a field it steps over all the fields before it.
const char* rmcfru::boardText(int field)
{
    memset(m_TextBuffer, 0, sizeof m_TextBuffer);
    if (m_Buffer == nullptr || m_BufferSize < 8 || m_Buffer[3] == 0)
        return m_TextBuffer;   // no board info area
    // Byte 3 gives the area's start in units of 8 bytes, and the first field's length byte lies 6
    // bytes into the area. A value of 1 puts it at 14.
    unsigned at = 8u * m_Buffer[3] + 6;
    for (int i = 0; i <= field; ++i) {
        if (at >= m_BufferSize)
            return m_TextBuffer;
        // Only the low six bits are the length, so a field has at most 63 bytes and the cleared
        // buffer always keeps a terminating zero. A byte of 0xC5 at 14 means 5 bytes of text, and
        // the next length byte is at 20.
        unsigned length = m_Buffer[at] & 0x3F;
        if (i == field) {
            if (at + 1 + length > m_BufferSize)
                return m_TextBuffer;   // the field would end past the data
            memcpy(m_TextBuffer, m_Buffer + at + 1, length);
            return m_TextBuffer;
        }
        at += 1 + length;
    }
    return m_TextBuffer;
}

// Makes the record at offset the current one. The reader owns the returned record and deletes it
// at the next step of the walk or the next read, so callers must not keep it.
const MRRecord* rmcfru::recordAt(unsigned offset)
{
    delete m_LastMRRecord;
    m_LastMRRecord = nullptr;
    // Five header bytes must be there before the length can be taken from them.
    if (m_Buffer == nullptr || offset + 5 > m_BufferSize)
        return nullptr;
    MRRecord record(m_Buffer + offset);
    // A format-0 record whose length byte is 0 has length 0; accepting it would bring the walk
    // back to the same offset forever.
    if (record.getRecordLength() < 5 || offset + record.getRecordLength() > m_BufferSize)
        return nullptr;
    m_LastMRRecord = new MRRecord(record);
    return m_LastMRRecord;
}

const MRRecord* rmcfru::getFirstMRRecord()
{
    if (m_Buffer == nullptr || m_BufferSize < 8 || m_Buffer[5] == 0) {
        delete m_LastMRRecord;
        m_LastMRRecord = nullptr;
        return nullptr;   // no multi-record area
    }
    // Byte 5 counts in units of 8 bytes as well: a value of 4 starts the records at 32.
    return recordAt(8u * m_Buffer[5]);
}

const MRRecord* rmcfru::getNextMRRecord()
{
    if (m_LastMRRecord == nullptr || m_LastMRRecord->isEndOfList())
        return nullptr;
    // Worked out before recordAt is called, because recordAt deletes the record it is taken from.
    unsigned offset = static_cast<unsigned>(m_LastMRRecord->getDataStart() - m_Buffer);
    return recordAt(offset + m_LastMRRecord->getRecordLength());
}

const MRRecord* rmcfru::findManagementRecord(int subtype)
{
    for (const MRRecord* r = getFirstMRRecord(); r != nullptr; r = getNextMRRecord()) {
        // Records with a nonzero format share type 3 and name the subtype in their first payload
        // byte. Format-0 records carry no subtype, and their type alone decides: subtype 5 is
        // looked for as type 4.
        if (r->getFormat() != 0) {
            if (r->getRecordType() == 3 && r->getDataLength() >= 1 && r->getPayload()[0] == subtype)
                return r;
        } else if (r->getRecordType() == xlatMrrId10toQx(subtype)) {
            return r;
        }
    }
    return nullptr;
}

const char* rmcfru::managementText(int subtype)
{
    memset(m_TextBuffer, 0, sizeof m_TextBuffer);
    const MRRecord* r = findManagementRecord(subtype);
    if (r == nullptr)
        return m_TextBuffer;
    // The remainder keeps the length at 254 or less, so the copy fits the buffer with a zero after
    // it. A format-0 record with length byte 4 has 32 - 5 = 27 data bytes, of which 26 are copied.
    int length = (r->getDataLength() % 256) - 1;
    if (length < 1)
        return m_TextBuffer;
    // The data after the subtype byte (format 0: the payload itself, its
    // last byte left out); both lie inside the record.
    const uint8_t* from = r->getFormat() != 0 ? r->getPayload() + 1 : r->getPayload();
    memcpy(m_TextBuffer, from, static_cast<size_t>(length));
    return m_TextBuffer;
}

const char* rmcfru::getBoardManufacturerName()
{
    return boardText(iBoardManufacturerName);
}
const char* rmcfru::getBoardProductName()
{
    return boardText(iBoardProductName);
}
const char* rmcfru::getSerialNumber()
{
    return boardText(iSerialNumber);
}
const char* rmcfru::getPartNumber()
{
    return boardText(iPartNumber);
}
const char* rmcfru::getFruFileId()
{
    return boardText(iFruFileId);
}
const char* rmcfru::getSystemMgmtUrl()
{
    return managementText(i10mrrstSysMgmtUrl);
}
const char* rmcfru::getSystemName()
{
    return managementText(i10mrrstSysName);
}
const char* rmcfru::getSystemPingAddress()
{
    return managementText(i10mrrstSysIp);
}
const char* rmcfru::getComponentUrl()
{
    return managementText(i10mrrstCmpMgmtUrl);
}
const char* rmcfru::getComponentName()
{
    return managementText(i10mrrstCmpName);
}
const char* rmcfru::getComponentPingAddress()
{
    return managementText(i10mrrstCmpIpAddr);
}

uint16_t rmcfru::getSystemUniqueId()
{
    const MRRecord* r = findManagementRecord(i10mrrstSysId);
    // Three data bytes are the subtype and the two bytes of the word. Format 0 has no type for
    // this subtype, so such a record counts as absent.
    if (r == nullptr || r->getFormat() == 0 || r->getDataLength() < 3)
        return 0xFFFF;
    const uint8_t* data = r->getPayload() + 1;
    // The low byte comes first: 0x34 followed by 0x12 gives 0x1234.
    return static_cast<uint16_t>(data[0] | data[1] << 8);
}
