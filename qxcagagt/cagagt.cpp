#include "cagagt.h"

#include "cageclient.h"
#include "subtrees.h"

#include <climits>
#include <cstring>

namespace {

const char MIB[] = QX_SUBTREE_QXCAGAGT;

// The drive count, asked once per run: the lookup calls the row count many
// times for one request.
bool drivesKnown = false;
// Meaningful only while drivesKnown is set. A negative answer is kept as 0, so the table is then
// simply empty.
int drivesValue = 0;

// The drive table's cell the request names or is followed by, asked with the
// drive count before the lookup.
struct Prefetched {
    // While this is false the other fields are ignored. The row counts from 0, as the index of the
    // getters does.
    bool known = false;
    int column = 0;
    int row = 0;
    int value = 0;
} prefetched;

// The drive command of each column that asks the service (column 1 is the
// row itself).
int32_t columnCommand(uint32_t column)
{
    switch (column) {
    case 2:
        return CAGE_GET_DRIVE_I2C_ADDR;
    case 3:
        return CAGE_GET_DRIVE_SCSI_ID;
    case 4:
        return CAGE_GET_DRIVE_LED_STATE;
    case 5:
        return CAGE_GET_DRIVE_LED_SET_STATUS;
    case 6:
        return CAGE_GET_DRIVE_PRESENT;
    default:
        return 0;
    }
}

// For objects with a fixed number. A scalar has the single instance 0; another index is refused.
bool integer(int index, SnmpValue* value, int number)
{
    return index == 0 && value->setValue(number);
}

// The first call in a run may have to ask the service for the count. With a count of 0 each index
// is refused.
bool row(int index)
{
    return index >= 0 && index < countDrives(0, SnmpOid());
}

// A text for the service: at most what its buffer holds with the terminator.
bool serviceText(const SnmpValue& value, std::string* text)
{
    const unsigned char* bytes = value.getBytes();
    unsigned length = value.getLength();
    // A null pointer is accepted only together with length 0, as an empty text.
    if (bytes == nullptr && length != 0)
        return false;
    text->assign(reinterpret_cast<const char*>(bytes), length);
    // The text must be shorter than CAGE_TEXT_MAX, which leaves one byte for the terminator. A NUL
    // inside is refused because the text is handed on as a C string and would end there, so the
    // service would store less than was set.
    if (text->size() >= CAGE_TEXT_MAX || text->find('\0') != std::string::npos) {
        snmpSetError(SNMP_ERR_WRONG_VALUE);
        return false;
    }
    return true;
}

// A drive cell: the prefetched answer when it is this one.
bool cell(int column, int index, int (CCageClient::*call)(int), SnmpValue* value)
{
    // The row is checked before the prefetched value is looked at, because the prefetch may have
    // asked for a row past the last drive.
    if (!row(index))
        return false;
    // Both column and row must match. A get-next that ends up at another cell than foreseen asks
    // the service for that cell itself.
    if (prefetched.known && prefetched.column == column && prefetched.row == index)
        return value->setValue(prefetched.value);
    return value->setValue((g_oClient.*call)(index));
}

bool textValue(bool (CCageClient::*call)(char*, int), int index, SnmpValue* value)
{
    if (index != 0)
        return false;
    char text[CAGE_TEXT_MAX];
    if (!(g_oClient.*call)(text, sizeof text))
        return false;
    return value->setValue(text, static_cast<unsigned>(strlen(text)));
}

}   // namespace

// Runs no query itself: it only registers the table. The drive columns share one row counter, so
// they agree on the number of rows within a run. An object without a getter or setter is
// registered with nullptr in its place.
bool loadObjects(const AgentRequest&)
{
    const SNMP_ACCESS RO = SNMP_READONLY, RW = SNMP_READWRITE, WO = SNMP_WRITEONLY;
    const SnmpRows drives = {countDrives, 1, 1};
    SnmpRegistrar add(objects, MIB);
    add.scalar(".1.0", SNMP_INTEGER, RO, getAgentVersion);
    add.scalar(".2.0", SNMP_INTEGER, RO, getAgentRevision);
    add.scalar(".3.0", SNMP_INTEGER, RO, getMibVersion);
    add.scalar(".4.0", SNMP_INTEGER, RO, getMibRevision);
    add.scalar(".5.0", SNMP_INTEGER, RO, getCageDrives);
    add.scalar(".6.0", SNMP_INTEGER, RO, getCageInfoSize);
    add.scalar(".7.0", SNMP_OCTET_STRING, RO, getCageInfo);
    add.scalar(".8.0", SNMP_INTEGER, RO, getCageStatus);
    add.scalar(".9.0", SNMP_INTEGER, RW, getCageFlashAdapterType, setCageFlashAdapterType);
    add.scalar(".10.0", SNMP_INTEGER, RW, getCageFlashAdapterNumber, setCageFlashAdapterNumber);
    add.scalar(".11.0", SNMP_INTEGER, RW, getCageFlashChannelNumber, setCageFlashChannelNumber);
    add.scalar(".12.0", SNMP_INTEGER, WO, nullptr, setCageFlashCount);
    add.scalar(".13.0", SNMP_INTEGER, RO, getCageFlashStatus);
    add.scalar(".14.0", SNMP_INTEGER, RO, getDrivesCount);
    add.column(".15.1.1.1", drives, SNMP_INTEGER, RO, getDrivesIndex);
    add.column(".15.1.2.1", drives, SNMP_INTEGER, RO, getDrivesI2cAddr);
    add.column(".15.1.3.1", drives, SNMP_INTEGER, RO, getDrivesScsiId);
    add.column(".15.1.4.1", drives, SNMP_INTEGER, RW, getDrivesLedState, setDrivesLedState);
    add.column(".15.1.5.1", drives, SNMP_INTEGER, RO, getDrivesLedSetStatus);
    add.column(".15.1.6.1", drives, SNMP_INTEGER, RO, getDrivesPresent);
    add.scalar(".16.0", SNMP_INTEGER, RW, getCageFlashTargetId, setCageFlashTargetId);
    add.scalar(".17.0", SNMP_INTEGER, WO, nullptr, setCageFlashOneCount);
    add.scalar(".18.0", SNMP_INTEGER, RO, getDriveFwStatus);
    add.scalar(".19.0", SNMP_INTEGER, WO, nullptr, setDriveFwUpdate);
    add.scalar(".20.0", SNMP_INTEGER, RO, getDriveReadiness);
    add.scalar(".21.0", SNMP_STRING, RW, getDriveFwDownloadUrl, setDriveFwDownloadUrl);
    add.scalar(".22.0", SNMP_INTEGER, RO, getDriveFwDownloadSize);
    add.scalar(".23.0", SNMP_INTEGER, RO, getDriveFwDownloadStatus);
    add.scalar(".24.0", SNMP_STRING, RW, getDriveFwDownloadProxy, setDriveFwDownloadProxy);
    // Formatting does not exist: a set stores nothing, so it is not writable.
    add.scalar(".25.0", SNMP_INTEGER, WO, nullptr, nullptr);
    add.scalar(".26.0", SNMP_INTEGER, RW, getDriveFormatStatus, nullptr);
    return true;
}

// The prefetch only saves round trips, so each way out returns true: when the request does not fit
// or the service gives no answer, the lookup goes on and the getters ask for themselves.
bool prepareRequest(const AgentRequest& request)
{
    if (!request.oidKnown || (request.command != SNMP_GET && request.command != SNMP_GETNEXT))
        return true;
    static const SnmpOid table(QX_SUBTREE_QXCAGAGT ".15.1");
    const SnmpOid& oid = request.oid;
    int arcs = table.idSize();
    // Beyond the table's own arcs there must be at least a column arc, which the lines below read
    // at position arcs.
    if (oid.idSize() <= arcs || !oid.samePrefix(table, arcs))
        return true;
    uint32_t column = oid.idAt(arcs);
    int32_t command = columnCommand(column);
    if (command == 0)
        return true;
    // A get names its row; a get-next is answered by the next one, the
    // first row for the column itself.
    uint32_t row;
    if (request.command == SNMP_GET) {
        // A get fits only with exactly one column and one row arc. Row 0 does not exist, and
        // taking 1 from it would wrap around to a huge number.
        if (oid.idSize() != arcs + 2 || oid.idAt(arcs + 1) == 0)
            return true;
        row = oid.idAt(arcs + 1) - 1;
    } else {
        // The next row's index equals the arc given: after row 3 comes row 4, which has index 3.
        // After the last of 4 drives this asks for index 4, which row() refuses, so that value is
        // never shown.
        row = oid.idSize() == arcs + 1 ? 0 : oid.idAt(arcs + 1);
    }
    // Keeps the casts to int below in range: an arc such as 4294967295 would otherwise turn
    // negative.
    if (row >= static_cast<uint32_t>(INT_MAX))
        return true;
    int count = 0, value = 0;
    if (!g_oClient.GetDriveCountAnd(command, static_cast<int>(row), &count, &value))
        return true;   // the lookup asks again, or finds the service gone
    // Stored only after a successful exchange. Had a failed one set the count to known, the lookup
    // would see an empty table without asking again.
    drivesValue = count > 0 ? count : 0;
    drivesKnown = true;
    prefetched.known = true;
    prefetched.column = static_cast<int>(column);
    prefetched.row = static_cast<int>(row);
    prefetched.value = value;
    return true;
}

void resetCageAgent()
{
    // Has to be called between runs: until then a changed number of drives is not noticed and a
    // prefetched cell keeps its old value.
    drivesKnown = false;
    drivesValue = 0;
    prefetched = Prefetched();
}

int countDrives(int, const SnmpOid&)
{
    // The result counts as known even when the answer was negative, so a service that does not
    // answer is asked once per run and not for each row check.
    if (!drivesKnown) {
        int count = g_oClient.GetDriveCount();
        drivesValue = count > 0 ? count : 0;
        drivesKnown = true;
    }
    return drivesValue;
}

bool getAgentVersion(int index, SnmpValue* value, const SnmpOid&)
{
    return integer(index, value, 1);
}
bool getAgentRevision(int index, SnmpValue* value, const SnmpOid&)
{
    return integer(index, value, 4);
}
bool getMibVersion(int index, SnmpValue* value, const SnmpOid&)
{
    return integer(index, value, 1);
}
bool getMibRevision(int index, SnmpValue* value, const SnmpOid&)
{
    return integer(index, value, 1);
}

bool getCageDrives(int index, SnmpValue* value, const SnmpOid&)
{
    // This is the number of cages, asked anew each time. The number of drives is served by
    // getDrivesCount().
    return index == 0 && value->setValue(g_oClient.GetCageCount());
}

bool getCageInfoSize(int index, SnmpValue* value, const SnmpOid&)
{
    return index == 0 && value->setValue(g_oClient.GetCageInfoSize());
}

bool getCageInfo(int index, SnmpValue* value, const SnmpOid&)
{
    if (index != 0)
        return false;
    // A size of 0 or less gives an empty value and spares the second request, while a negative
    // result of that second request fails the get.
    int size = g_oClient.GetCageInfoSize();
    if (size <= 0)
        return value->setValue("", 0);
    static unsigned char records[CAGE_REPLY_MAX];
    int received = g_oClient.GetCageInfo(records, sizeof records);
    if (received < 0)
        return false;
    // The records both answers agree on: a table rebuilt between the two
    // requests never shows bytes the second reply did not carry.
    int length = size < received ? size : received;
    if (length == 0)
        return value->setValue("", 0);
    return value->setValue(records, static_cast<unsigned>(length));
}

bool getCageStatus(int index, SnmpValue* value, const SnmpOid&)
{
    return index == 0 && value->setValue(g_oClient.GetCageStatus());
}

bool getCageFlashAdapterType(int index, SnmpValue* value, const SnmpOid&)
{
    return index == 0 && value->setValue(g_oClient.GetFlashAdapterType());
}

bool setCageFlashAdapterType(int index, const SnmpValue& value, const SnmpOid&)
{
    // The number goes on to the client unchecked, and the client's result decides whether the set
    // succeeds. The other flash setters work the same way.
    return index == 0 && g_oClient.SetFlashAdapterType(value.asInteger());
}

bool getCageFlashAdapterNumber(int index, SnmpValue* value, const SnmpOid&)
{
    return index == 0 && value->setValue(g_oClient.GetFlashAdapterNum());
}

bool setCageFlashAdapterNumber(int index, const SnmpValue& value, const SnmpOid&)
{
    return index == 0 && g_oClient.SetFlashAdapterNum(value.asInteger());
}

bool getCageFlashChannelNumber(int index, SnmpValue* value, const SnmpOid&)
{
    return index == 0 && value->setValue(g_oClient.GetFlashChannelNum());
}

bool setCageFlashChannelNumber(int index, const SnmpValue& value, const SnmpOid&)
{
    return index == 0 && g_oClient.SetFlashChannelNum(value.asInteger());
}

bool setCageFlashCount(int index, const SnmpValue& value, const SnmpOid&)
{
    return index == 0 && g_oClient.SetFlashCount(value.asInteger());
}

bool getCageFlashStatus(int index, SnmpValue* value, const SnmpOid&)
{
    return index == 0 && value->setValue(g_oClient.GetFlashStatus());
}

bool getDrivesCount(int index, SnmpValue* value, const SnmpOid&)
{
    // Goes through countDrives(), so within a run this number matches the rows of the drive table.
    return index == 0 && value->setValue(countDrives(0, SnmpOid()));
}

bool getDrivesIndex(int index, SnmpValue* value, const SnmpOid&)
{
    // The value is the index counted from 0, so the first row reads 0. It needs no request beyond
    // the count.
    return row(index) && value->setValue(index);
}

bool getDrivesI2cAddr(int index, SnmpValue* value, const SnmpOid&)
{
    // The column number has to be the one registered for this getter, since cell() uses it to
    // recognise the prefetched answer.
    return cell(2, index, &CCageClient::GetDriveI2cAddr, value);
}

bool getDrivesScsiId(int index, SnmpValue* value, const SnmpOid&)
{
    return cell(3, index, &CCageClient::GetDriveScsiId, value);
}

bool getDrivesLedState(int index, SnmpValue* value, const SnmpOid&)
{
    return cell(4, index, &CCageClient::GetDriveLedState, value);
}

bool setDrivesLedState(int index, const SnmpValue& value, const SnmpOid&)
{
    // An unknown row fails without an error code set here; a level other than 0 or 1 is reported
    // as a wrong value and never reaches the service.
    if (!row(index))
        return false;
    int level = value.asInteger();
    if (level != 0 && level != 1) {
        snmpSetError(SNMP_ERR_WRONG_VALUE);
        return false;
    }
    return g_oClient.SetDriveLedState(index, level);
}

bool getDrivesLedSetStatus(int index, SnmpValue* value, const SnmpOid&)
{
    return cell(5, index, &CCageClient::GetDriveLedSetStatus, value);
}

bool getDrivesPresent(int index, SnmpValue* value, const SnmpOid&)
{
    return cell(6, index, &CCageClient::GetDrivePresent, value);
}

bool getCageFlashTargetId(int index, SnmpValue* value, const SnmpOid&)
{
    return index == 0 && value->setValue(g_oClient.GetFlashTargetId());
}

bool setCageFlashTargetId(int index, const SnmpValue& value, const SnmpOid&)
{
    return index == 0 && g_oClient.SetFlashTargetId(value.asInteger());
}

bool setCageFlashOneCount(int index, const SnmpValue& value, const SnmpOid&)
{
    return index == 0 && g_oClient.SetFlashOneCount(value.asInteger());
}

bool getDriveFwStatus(int index, SnmpValue* value, const SnmpOid&)
{
    return index == 0 && value->setValue(g_oClient.GetFwStatus());
}

bool setDriveFwUpdate(int index, const SnmpValue& value, const SnmpOid&)
{
    if (index != 0)
        return false;
    // The client only says that the update did not start, so the status is asked afterwards to
    // tell the manager why.
    if (g_oClient.SetFwUpdate(value.asInteger()))
        return true;
    // Status 1: the guard value was wrong; anything else could not be started.
    if (g_oClient.GetFwStatus() == 1)
        snmpSetError(SNMP_ERR_WRONG_VALUE);
    return false;
}

bool getDriveReadiness(int index, SnmpValue* value, const SnmpOid&)
{
    return index == 0 && value->setValue(g_oClient.GetDriveReadiness());
}

bool getDriveFwDownloadUrl(int index, SnmpValue* value, const SnmpOid&)
{
    return textValue(&CCageClient::GetWwwUrl, index, value);
}

bool setDriveFwDownloadUrl(int index, const SnmpValue& value, const SnmpOid&)
{
    std::string url;
    if (index != 0 || !serviceText(value, &url))
        return false;
    // Stays false when no reply comes, which is how a refusal is told apart from a service that
    // cannot be reached.
    bool answered = false;
    if (g_oClient.SetWwwUrl(url.c_str(), &answered))
        return true;
    // Refused by the service (a download or an update runs); no answer at
    // all is a delivery failure.
    if (answered)
        snmpSetError(SNMP_ERR_WRONG_VALUE);
    return false;
}

bool getDriveFwDownloadSize(int index, SnmpValue* value, const SnmpOid&)
{
    return index == 0 && value->setValue(g_oClient.GetWwwSize());
}

bool getDriveFwDownloadStatus(int index, SnmpValue* value, const SnmpOid&)
{
    return index == 0 && value->setValue(g_oClient.GetWwwStatus());
}

bool getDriveFwDownloadProxy(int index, SnmpValue* value, const SnmpOid&)
{
    return textValue(&CCageClient::GetWwwProxy, index, value);
}

bool setDriveFwDownloadProxy(int index, const SnmpValue& value, const SnmpOid&)
{
    std::string proxy;
    if (index != 0 || !serviceText(value, &proxy))
        return false;
    // Unlike for the URL, a refusal and a missing answer are not told apart here: both simply fail
    // the set.
    return g_oClient.SetWwwProxy(proxy.c_str());
}

bool getDriveFormatStatus(int index, SnmpValue* value, const SnmpOid&)
{
    return integer(index, value, 0);
}
