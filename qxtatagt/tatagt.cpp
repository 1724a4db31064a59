#include "tatagt.h"

#include "subtrees.h"
#include "tattooclient.h"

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

typedef bool (CTattooClient::*TextCall)(int, char*, int*);

bool textValue(TextCall call, int index, SnmpValue* value)
{
    char text[256];
    int cb = sizeof text;
    if (index < 0 || !(g_oClient.*call)(index, text, &cb))
        return false;
    return value->setValue(text, static_cast<unsigned>(cb));
}

typedef int (CTattooClient::*IntCall)(int);

bool driveInt(IntCall call, int row, SnmpValue* value)
{
    int disk = diskOf(row);
    return disk >= 0 && value->setValue((g_oClient.*call)(disk));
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

} // namespace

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
    add.rawColumn(".3.2.1.1.0", 1, setTattooDriveOid, SNMP_INTEGER, RO, getTatAgtDriveIndex);
    add.rawColumn(".3.2.1.2.0", 1, setTattooDriveOid, SNMP_INTEGER, RO, getTatAgtDriveAdapter);
    add.rawColumn(".3.2.1.3.0", 1, setTattooDriveOid, SNMP_INTEGER, RO, getTatAgtDriveChannel);
    // A set of the target id would store nothing: the column is not writable.
    add.rawColumn(".3.2.1.4.0", 1, setTattooDriveOid, SNMP_INTEGER, RW, getTatAgtDriveTargetID);
    add.rawColumn(".3.2.1.5.0", 1, setTattooDriveOid, SNMP_STRING, RO, getTatAgtDriverProdRev);
    add.rawColumn(".3.2.1.6.0", 1, setTattooDriveOid, SNMP_STRING, RO, getTatAgtDriveVendor);
    add.rawColumn(".3.2.1.7.0", 1, setTattooDriveOid, SNMP_STRING, RO, getTatAgtDriveDateCode);
    add.rawColumn(".3.2.1.8.0", 1, setTattooDriveOid, SNMP_STRING, RO, getTatAgtDriveSerialNumber);
    add.rawColumn(".3.2.1.9.0", 1, setTattooDriveOid, SNMP_STRING, RO, getTatAgtDriveQXProductID);
    add.rawColumn(".3.2.1.10.0", 1, setTattooDriveOid, SNMP_INTEGER, RO, getTatAgtDriveLetters);
    add.rawColumn(".3.2.1.11.0", 1, setTattooDriveOid, SNMP_INTEGER, RO, getTatAgtDriveRaidLevel);
    add.rawColumn(".3.2.1.12.0", 1, setTattooDriveOid, SNMP_INTEGER, RW, getTatAgtDriveWasTattooed,
                  setTatAgtDriveWasTattooed);
    add.scalar(".4.1.0", SNMP_INTEGER, RW, getTatAgtRefreshDriveTbl, setTatAgtRefreshDriveTbl);
    add.scalar(".4.2.0", SNMP_INTEGER, RO, getTatAgtRefreshStatus);
    return true;
}

void resetTattooAgent()
{
    adaptersKnown = drivesKnown = false;
    adaptersValue = drivesValue = 0;
    nCol = 1;
    nIndex = 0;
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

bool getTatAgtVersion(int, SnmpValue* value, const SnmpOid&) { return value->setValue(1); }
bool getTatAgtRevision(int, SnmpValue* value, const SnmpOid&) { return value->setValue(1); }
bool getTatAgtMibVersion(int, SnmpValue* value, const SnmpOid&) { return value->setValue(1); }
bool getTatAgtMibRevision(int, SnmpValue* value, const SnmpOid&) { return value->setValue(1); }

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
    return driveInt(&CTattooClient::GetDriveAdapter, index, value);
}

bool getTatAgtDriveChannel(int index, SnmpValue* value, const SnmpOid&)
{
    return driveInt(&CTattooClient::GetDriveChannel, index, value);
}

bool getTatAgtDriveTargetID(int index, SnmpValue* value, const SnmpOid&)
{
    return driveInt(&CTattooClient::GetDriveTargetId, index, value);
}

bool getTatAgtDriverProdRev(int index, SnmpValue* value, const SnmpOid&)
{
    return textValue(&CTattooClient::GetDriveVersion, diskOf(index), value);
}

bool getTatAgtDriveVendor(int index, SnmpValue* value, const SnmpOid&)
{
    return textValue(&CTattooClient::GetDriveProductRevision, diskOf(index), value);
}

bool getTatAgtDriveDateCode(int index, SnmpValue* value, const SnmpOid&)
{
    return textValue(&CTattooClient::GetDriveDateCode, diskOf(index), value);
}

bool getTatAgtDriveSerialNumber(int index, SnmpValue* value, const SnmpOid&)
{
    return textValue(&CTattooClient::GetDriveSerial, diskOf(index), value);
}

bool getTatAgtDriveQXProductID(int index, SnmpValue* value, const SnmpOid&)
{
    return textValue(&CTattooClient::GetDriveQXProductId, diskOf(index), value);
}

bool getTatAgtDriveLetters(int index, SnmpValue* value, const SnmpOid&)
{
    return driveInt(&CTattooClient::GetDriveLetters, index, value);
}

bool getTatAgtDriveRaidLevel(int index, SnmpValue* value, const SnmpOid&)
{
    return driveInt(&CTattooClient::GetDriveRaidLevel, index, value);
}

bool getTatAgtDriveWasTattooed(int index, SnmpValue* value, const SnmpOid&)
{
    return driveInt(&CTattooClient::GetDriveWasLocated, index, value);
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
