#include "tatagt.h"

#include "subtrees.h"
#include "tattooclient.h"

#include <climits>
#include <cstring>

namespace {

const char MIB[] = QX_SUBTREE_QXTATAGT;
// The drive table's entry: columns 1..12 below it, rows from 1.
const char DRIVE_ENTRY[] = QX_SUBTREE_QXTATAGT ".3.2.1";
const int DRIVE_COLUMNS = 12;

// The counts, asked once per run: the lookup asks for them many times in
// one request, and a walk must cost the same per object for 3 or 30 disks.
bool adaptersKnown = false, drivesKnown = false;
int adaptersValue = 0, drivesValue = 0;

// The enumerator's position: column 1..12, row 0..n-1.
int nCol = 1;
int nIndex = 0;

typedef int (CTattooClient::*IntCall)(int);
typedef bool (CTattooClient::*TextCall)(int, char*, int*);

// A drive column that asks the service (column 1 is the row itself): its
// command, and the client call of an integer or of a text cell.
struct DriveColumn {
    int32_t code;
    IntCall intCall;
    TextCall textCall;
};

const DriveColumn* driveColumn(uint32_t column)
{
    static const DriveColumn columns[] = {
        {TAT_GET_DRIVE_ADAPTER, &CTattooClient::GetDriveAdapter, nullptr},
        {TAT_GET_DRIVE_CHANNEL, &CTattooClient::GetDriveChannel, nullptr},
        {TAT_GET_DRIVE_TARGET_ID, &CTattooClient::GetDriveTargetId, nullptr},
        {TAT_GET_DRIVE_VERSION, nullptr, &CTattooClient::GetDriveVersion},
        {TAT_GET_DRIVE_PRODUCT_REVISION, nullptr, &CTattooClient::GetDriveProductRevision},
        {TAT_GET_DRIVE_DATE_CODE, nullptr, &CTattooClient::GetDriveDateCode},
        {TAT_GET_DRIVE_SERIAL, nullptr, &CTattooClient::GetDriveSerial},
        {TAT_GET_DRIVE_QX_PRODUCT_ID, nullptr, &CTattooClient::GetDriveQXProductId},
        {TAT_GET_DRIVE_LETTERS, &CTattooClient::GetDriveLetters, nullptr},
        {TAT_GET_DRIVE_RAID_LEVEL, &CTattooClient::GetDriveRaidLevel, nullptr},
        {TAT_GET_DRIVE_WAS_LOCATED, &CTattooClient::GetDriveWasLocated, nullptr},
    };
    return column >= 2 && column <= static_cast<uint32_t>(DRIVE_COLUMNS) ? &columns[column - 2] : nullptr;
}

// The drive cell the request names or is followed by, asked with the disk
// count before the lookup.
struct Prefetched {
    bool known = false;
    uint32_t column = 0;
    int disk = 0;
    int value = 0;
    char text[256] = {};
    int length = 0;
} prefetched;

const SnmpOid& driveEntry()
{
    static const SnmpOid entry(DRIVE_ENTRY);
    return entry;
}

// The disk of a drive-table instance (its last arc less 1), or -1.
int diskOf(int row)
{
    return row >= 1 && row <= agtDriveCount(0, SnmpOid()) ? row - 1 : -1;
}

bool adapterRow(int row)
{
    return row >= 0 && row < agtAdapterCount(0, SnmpOid());
}

bool textValue(TextCall call, int index, SnmpValue* value)
{
    char text[256];
    int cb = sizeof text;
    if (index < 0 || !(g_oClient.*call)(index, text, &cb))
        return false;
    return value->setValue(text, static_cast<unsigned>(cb));
}

// A drive cell: the prefetched answer when it is this one.
bool driveCell(uint32_t column, int row, SnmpValue* value)
{
    const DriveColumn* c = driveColumn(column);
    int disk = diskOf(row);
    if (c == nullptr || disk < 0)
        return false;
    bool asked = prefetched.known && prefetched.column == column && prefetched.disk == disk;
    if (c->textCall == nullptr)
        return value->setValue(asked ? prefetched.value : (g_oClient.*c->intCall)(disk));
    if (asked)
        return value->setValue(prefetched.text, static_cast<unsigned>(prefetched.length));
    return textValue(c->textCall, disk, value);
}

bool adapterInt(IntCall call, int row, SnmpValue* value)
{
    return adapterRow(row) && value->setValue((g_oClient.*call)(row));
}

// Where a walk of the enumerator may begin for a request: the first
// instance that is not below it. False when the request lies past the table.
bool startFor(const SnmpOid& request, int* col, int* index)
{
    const SnmpOid& entry = driveEntry();
    *col = 1;
    *index = 0;
    int n = request.idSize() < entry.idSize() ? request.idSize() : entry.idSize();
    for (int i = 0; i < n; ++i) {
        if (request.idAt(i) != entry.idAt(i))
            return request.idAt(i) < entry.idAt(i);
    }
    if (request.idSize() <= entry.idSize())
        return true;
    uint32_t c = request.idAt(entry.idSize());
    if (c > static_cast<uint32_t>(DRIVE_COLUMNS))
        return false;
    if (c == 0)
        return true;
    *col = static_cast<int>(c);
    if (request.idSize() > entry.idSize() + 1) {
        uint32_t row = request.idAt(entry.idSize() + 1);
        int count = agtDriveCount(0, SnmpOid());
        if (row > static_cast<uint32_t>(count)) {
            ++*col;
        } else if (row >= 1) {
            *index = static_cast<int>(row) - 1;
        }
    }
    return *col <= DRIVE_COLUMNS;
}

// One column's instances: the table's walk, begun no earlier than the
// column and ended with it. The lookup tries every column in turn, and a
// walk shared by all of them would run on to the table's end for each
// column before the requested one.
template <uint32_t COLUMN>
bool driveColumnOid(bool fFirst, SnmpOid& oOid)
{
    if (fFirst) {
        SnmpOid start(driveEntry());
        start.append(COLUMN);
        if (oOid < start)
            oOid = start;
    }
    if (!setTattooDriveOid(fFirst, oOid))
        return false;
    if (oOid.idAt(driveEntry().idSize()) == COLUMN)
        return true;
    nCol = DRIVE_COLUMNS + 1;
    return false;
}

}   // namespace

bool loadObjects(const AgentRequest&)
{
    const SNMP_ACCESS RO = SNMP_READONLY, RW = SNMP_READWRITE;
    const SnmpRows adapters = {agtAdapterCount, 1, 1};
    SnmpRegistrar add(objects, MIB);
    add.scalar(".1.1.0", SNMP_INTEGER, RO, getTatAgtVersion);
    add.scalar(".1.2.0", SNMP_INTEGER, RO, getTatAgtRevision);
    add.scalar(".1.3.0", SNMP_INTEGER, RO, getTatAgtMibVersion);
    add.scalar(".1.4.0", SNMP_INTEGER, RO, getTatAgtMibRevision);
    add.scalar(".2.1.0", SNMP_INTEGER, RO, getTatAgtnAdapters);
    add.column(".2.2.1.1.1", adapters, SNMP_INTEGER, RO, getTatAgtAdapterIndex);
    add.column(".2.2.1.2.1", adapters, SNMP_INTEGER, RO, getTatAgtAdapterPort);
    add.column(".2.2.1.3.1", adapters, SNMP_STRING, RO, getTatAgtAdapterName);
    add.column(".2.2.1.4.1", adapters, SNMP_STRING, RO, getTatAgtAdapterMfg);
    add.column(".2.2.1.5.1", adapters, SNMP_STRING, RO, getTatAgtDriverVersion);
    add.column(".2.2.1.6.1", adapters, SNMP_INTEGER, RO, getTatAgtAdapterClass);
    add.scalar(".3.1.0", SNMP_INTEGER, RO, getTatAgtnDrives);
    add.rawColumn(".3.2.1.1.0", 1, driveColumnOid<1>, SNMP_INTEGER, RO, getTatAgtDriveIndex);
    add.rawColumn(".3.2.1.2.0", 1, driveColumnOid<2>, SNMP_INTEGER, RO, getTatAgtDriveAdapter);
    add.rawColumn(".3.2.1.3.0", 1, driveColumnOid<3>, SNMP_INTEGER, RO, getTatAgtDriveChannel);
    // A set of the target id would store nothing: the column is not writable.
    add.rawColumn(".3.2.1.4.0", 1, driveColumnOid<4>, SNMP_INTEGER, RW, getTatAgtDriveTargetID);
    add.rawColumn(".3.2.1.5.0", 1, driveColumnOid<5>, SNMP_STRING, RO, getTatAgtDriverProdRev);
    add.rawColumn(".3.2.1.6.0", 1, driveColumnOid<6>, SNMP_STRING, RO, getTatAgtDriveVendor);
    add.rawColumn(".3.2.1.7.0", 1, driveColumnOid<7>, SNMP_STRING, RO, getTatAgtDriveDateCode);
    add.rawColumn(".3.2.1.8.0", 1, driveColumnOid<8>, SNMP_STRING, RO, getTatAgtDriveSerialNumber);
    add.rawColumn(".3.2.1.9.0", 1, driveColumnOid<9>, SNMP_STRING, RO, getTatAgtDriveQXProductID);
    add.rawColumn(".3.2.1.10.0", 1, driveColumnOid<10>, SNMP_INTEGER, RO, getTatAgtDriveLetters);
    add.rawColumn(".3.2.1.11.0", 1, driveColumnOid<11>, SNMP_INTEGER, RO, getTatAgtDriveRaidLevel);
    add.rawColumn(".3.2.1.12.0", 1, driveColumnOid<12>, SNMP_INTEGER, RW, getTatAgtDriveWasTattooed,
                  setTatAgtDriveWasTattooed);
    add.scalar(".4.1.0", SNMP_INTEGER, RW, getTatAgtRefreshDriveTbl, setTatAgtRefreshDriveTbl);
    add.scalar(".4.2.0", SNMP_INTEGER, RO, getTatAgtRefreshStatus);
    return true;
}

bool prepareRequest(const AgentRequest& request)
{
    if (!request.oidKnown || (request.command != SNMP_GET && request.command != SNMP_GETNEXT))
        return true;
    const SnmpOid& entry = driveEntry();
    const SnmpOid& oid = request.oid;
    int arcs = entry.idSize();
    if (oid.idSize() <= arcs || !oid.samePrefix(entry, arcs))
        return true;
    uint32_t column = oid.idAt(arcs);
    const DriveColumn* c = driveColumn(column);
    if (c == nullptr)
        return true;
    // A get names its row; a get-next is answered by the next one, the
    // first row for the column itself.
    uint32_t disk;
    if (request.command == SNMP_GET) {
        if (oid.idSize() != arcs + 2 || oid.idAt(arcs + 1) == 0)
            return true;
        disk = oid.idAt(arcs + 1) - 1;
    } else {
        disk = oid.idSize() == arcs + 1 ? 0 : oid.idAt(arcs + 1);
    }
    if (disk >= static_cast<uint32_t>(INT_MAX))
        return true;
    Prefetched cell;
    int count = 0;
    bool answered;
    if (c->textCall == nullptr) {
        answered = g_oClient.GetDriveCountAnd(c->code, static_cast<int>(disk), &count, &cell.value);
    } else {
        cell.length = sizeof cell.text;
        answered = g_oClient.GetDriveCountAndText(c->code, static_cast<int>(disk), &count, cell.text, &cell.length);
    }
    if (!answered)
        return true;   // the lookup asks again, or finds the service gone
    drivesValue = count > 0 ? count : 0;
    drivesKnown = true;
    cell.known = true;
    cell.column = column;
    cell.disk = static_cast<int>(disk);
    prefetched = cell;
    return true;
}

void resetTattooAgent()
{
    adaptersKnown = drivesKnown = false;
    adaptersValue = drivesValue = 0;
    nCol = 1;
    nIndex = 0;
    prefetched = Prefetched();
}

int agtAdapterCount(int, const SnmpOid&)
{
    if (!adaptersKnown) {
        int count = g_oClient.GetAdapterCount();
        adaptersValue = count > 0 ? count : 0;
        adaptersKnown = true;
    }
    return adaptersValue;
}

int agtDriveCount(int, const SnmpOid&)
{
    if (!drivesKnown) {
        int count = g_oClient.GetDriveCount();
        drivesValue = count > 0 ? count : 0;
        drivesKnown = true;
    }
    return drivesValue;
}

bool setTattooDriveOid(bool fFirst, SnmpOid& oOid)
{
    if (fFirst && !startFor(oOid, &nCol, &nIndex))
        return false;
    int count = agtDriveCount(0, SnmpOid());
    if (nCol > DRIVE_COLUMNS || nIndex >= count) {
        nCol = DRIVE_COLUMNS + 1;
        return false;
    }
    // Always the whole identifier: a request of another length or another
    // table must not leave its own arcs in the instance.
    oOid = driveEntry();
    oOid.append(static_cast<uint32_t>(nCol));
    oOid.append(static_cast<uint32_t>(nIndex + 1));
    if (++nIndex >= count) {
        ++nCol;
        nIndex = 0;
    }
    return true;
}

bool getTatAgtVersion(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(1);
}
bool getTatAgtRevision(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(1);
}
bool getTatAgtMibVersion(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(1);
}
bool getTatAgtMibRevision(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(1);
}

bool getTatAgtnAdapters(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(agtAdapterCount(0, SnmpOid()));
}

bool getTatAgtAdapterIndex(int index, SnmpValue* value, const SnmpOid&)
{
    return adapterRow(index) && value->setValue(index + 1);
}

bool getTatAgtAdapterPort(int index, SnmpValue* value, const SnmpOid&)
{
    return adapterInt(&CTattooClient::GetAdapterPort, index, value);
}

bool getTatAgtAdapterName(int index, SnmpValue* value, const SnmpOid&)
{
    return adapterRow(index) && textValue(&CTattooClient::GetAdapterName, index, value);
}

bool getTatAgtAdapterMfg(int index, SnmpValue* value, const SnmpOid&)
{
    return adapterRow(index) && textValue(&CTattooClient::GetAdapterMfg, index, value);
}

bool getTatAgtDriverVersion(int index, SnmpValue* value, const SnmpOid&)
{
    return adapterRow(index) && textValue(&CTattooClient::GetAdapterVersion, index, value);
}

bool getTatAgtAdapterClass(int index, SnmpValue* value, const SnmpOid&)
{
    return adapterInt(&CTattooClient::GetAdapterClass, index, value);
}

bool getTatAgtnDrives(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(agtDriveCount(0, SnmpOid()));
}

bool getTatAgtDriveIndex(int index, SnmpValue* value, const SnmpOid&)
{
    return diskOf(index) >= 0 && value->setValue(index);
}

bool getTatAgtDriveAdapter(int index, SnmpValue* value, const SnmpOid&)
{
    return driveCell(2, index, value);
}

bool getTatAgtDriveChannel(int index, SnmpValue* value, const SnmpOid&)
{
    return driveCell(3, index, value);
}

bool getTatAgtDriveTargetID(int index, SnmpValue* value, const SnmpOid&)
{
    return driveCell(4, index, value);
}

bool getTatAgtDriverProdRev(int index, SnmpValue* value, const SnmpOid&)
{
    return driveCell(5, index, value);
}

bool getTatAgtDriveVendor(int index, SnmpValue* value, const SnmpOid&)
{
    return driveCell(6, index, value);
}

bool getTatAgtDriveDateCode(int index, SnmpValue* value, const SnmpOid&)
{
    return driveCell(7, index, value);
}

bool getTatAgtDriveSerialNumber(int index, SnmpValue* value, const SnmpOid&)
{
    return driveCell(8, index, value);
}

bool getTatAgtDriveQXProductID(int index, SnmpValue* value, const SnmpOid&)
{
    return driveCell(9, index, value);
}

bool getTatAgtDriveLetters(int index, SnmpValue* value, const SnmpOid&)
{
    return driveCell(10, index, value);
}

bool getTatAgtDriveRaidLevel(int index, SnmpValue* value, const SnmpOid&)
{
    return driveCell(11, index, value);
}

bool getTatAgtDriveWasTattooed(int index, SnmpValue* value, const SnmpOid&)
{
    return driveCell(12, index, value);
}

// The value names the disk to mark (counted from 0), whatever row the set
// names: managers mark a disk by its number.
bool setTatAgtDriveWasTattooed(int, const SnmpValue& value, const SnmpOid&)
{
    bool answered = false;
    if (g_oClient.SetDriveWasLocated(value.asInteger(), &answered))
        return true;
    // The service names no such disk; no answer at all is a delivery failure.
    if (answered)
        snmpSetError(SNMP_ERR_WRONG_VALUE);
    return false;
}

bool getTatAgtRefreshDriveTbl(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(g_oClient.GetDriveRefresh());
}

bool setTatAgtRefreshDriveTbl(int, const SnmpValue& value, const SnmpOid&)
{
    return g_oClient.SetDriveRefresh(value.asInteger());
}

bool getTatAgtRefreshStatus(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(g_oClient.GetDriveRefreshStatus());
}
