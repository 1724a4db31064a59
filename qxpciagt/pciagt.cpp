/*
 * Registers the agent's scalars and its table of PCI functions, and answers requests for them.
 * loadObjects() has the device list built first, then pairs an enumerator with a getter for each
 * of the twenty columns. The enumerators turn positions in the sorted list into instance
 * identifiers; the getters go the other way, from the identifier's last three arcs through
 * functionOf() to a configuration image. Both sides share the one list behind pciDevices(), and
 * each enumerator also keeps its own position between calls.
 */
#include "pciagt.h"

#include "agentidentity.h"
#include "log.h"
#include "objects.h"
#include "registry.h"
#include "rootpath.h"
#include "strtoken.h"
#include "subtrees.h"
#include "qxpaths.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/stat.h>

namespace {

const char MIB[] = QX_SUBTREE_QXPCIAGT;
const char VERSION_KEY[] = "SOFTWARE\\Quenmark\\Porlavix=Version";
const char REVISION_KEY[] = "SOFTWARE\\Quenmark\\Porlavix\\PCIRevision=Revision";
// The sizes of kEnumerators and of the columns in loadObjects(). Both lists must be filled up to
// it, since a missing entry would be a null function pointer.
const int kColumns = 20;

// built tells "not tried yet" from "tried and failed"; in both cases devices is null.
struct DeviceList {
    bool built = false;
    std::unique_ptr<PCIDevices> devices;
};
DeviceList deviceList;

int AgentCount(int, const SnmpOid&)
{
    return 1;
}

// The instance enumerator of column `column` of the device table: the
// functions in their order. The runtime keeps the instances of a column
// that lie after the request (or equal it), so the enumeration starts at
// the first that can: a column before the request's column has none, and
// in the request's own column the functions before the request's address
// are passed over. Each column has its own enumerator, so that a request
// never walks the instances of the other nineteen columns.
template <int column>
bool pciEnumOid(bool first, SnmpOid& oid)
{
    // One copy per column, as each instantiation has its own statics. It lasts between calls, so a
    // walk has to begin with first set.
    static int position = 0;
    static const SnmpOid instance((std::string(MIB) + ".4.1.1." + std::to_string(column) + ".0.0.0").c_str());
    // The identifier ends in column, bus, device and function, so the column is the fourth arc
    // from the end.
    const int at = instance.idSize() - 4;   // the column arc
    const PCIDevices* devices = pciDevices();
    int count = devices != nullptr ? devices->getPCIDevicesCount() : 0;
    if (first) {
        position = 0;
        // The size is tested first, so that idAt(at) below has an arc to read. A request outside
        // the table starts at the first function.
        bool inTable = oid.idSize() > at && oid.samePrefix(instance, at);
        if (inTable && oid.idAt(at) > static_cast<uint32_t>(column))
            return false;
        if (inTable && oid.idAt(at) == static_cast<uint32_t>(column)) {
            // The request's arcs after the column, against each address.
            while (position < count) {
                // Request arcs 0.31.3 pass over function 0.31.2, since 2 < 3, and stop at 0.31.3
                // itself: equal arcs leave before false. Stopping at the first function that is
                // not before the request is right only because the list is sorted by the same
                // three numbers.
                PCIDeviceType d = devices->getPCIDeviceType(position);
                const uint32_t arcs[3] = {static_cast<uint32_t>(d.bus), static_cast<uint32_t>(d.slot),
                                          static_cast<uint32_t>(d.fun)};
                bool before = false, decided = false;
                for (int i = 0; i < 3 && !decided; ++i) {
                    if (at + 1 + i >= oid.idSize()) {
                        decided = true;   // the request is a leading part: this one follows it
                    } else if (arcs[i] != oid.idAt(at + 1 + i)) {
                        before = arcs[i] < oid.idAt(at + 1 + i);
                        decided = true;
                    }
                }
                if (!before)
                    break;
                ++position;
            }
        }
        // oid carries the request in and the instance out, so it is overwritten only after its
        // arcs have been compared.
        oid = instance;
    }
    if (position >= count)
        return false;
    PCIDeviceType d = devices->getPCIDeviceType(position);
    // Only the last three arcs are set. On later calls the prefix and column must still be in oid
    // from the call before.
    oid.setIdAt(at + 1, static_cast<uint32_t>(d.bus));
    oid.setIdAt(at + 2, static_cast<uint32_t>(d.slot));
    oid.setIdAt(at + 3, static_cast<uint32_t>(d.fun));
    ++position;
    return true;
}

// Entry c serves column c + 1, the order that loadObjects() relies on.
constexpr SNMP_ENUM_OID_FUNC kEnumerators[kColumns] = {
    pciEnumOid<1>,  pciEnumOid<2>,  pciEnumOid<3>,  pciEnumOid<4>,  pciEnumOid<5>,  pciEnumOid<6>,  pciEnumOid<7>,
    pciEnumOid<8>,  pciEnumOid<9>,  pciEnumOid<10>, pciEnumOid<11>, pciEnumOid<12>, pciEnumOid<13>, pciEnumOid<14>,
    pciEnumOid<15>, pciEnumOid<16>, pciEnumOid<17>, pciEnumOid<18>, pciEnumOid<19>, pciEnumOid<20>,
};

// The function an instance .4.1.1.c.b.d.f names; null when none has that
// address (or the identifier is no instance of the table).
const PCIInfo* functionOf(const SnmpOid& oid, unsigned long* arcs = nullptr)
{
    const PCIDevices* devices = pciDevices();
    SnmpOid table((std::string(MIB) + ".4.1.1").c_str());
    // Skips the column arc: at is the place of the bus arc, and a full instance has exactly three
    // arcs from there on.
    int at = table.idSize() + 1;
    if (devices == nullptr || oid.idSize() != at + 3)
        return nullptr;
    unsigned long b = oid.idAt(at), d = oid.idAt(at + 1), f = oid.idAt(at + 2);
    // Checked while still unsigned, before the arcs are converted to long for the search.
    if (b > 0xFF || d > 0x1F || f > 7)
        return nullptr;
    int index = devices->getPCIDeviceType(static_cast<long>(b), static_cast<long>(d), static_cast<long>(f));
    if (index < 0 || index >= devices->getPCIDevicesCount())
        return nullptr;
    // Filled only on success, so callers must test the result before they use arcs.
    if (arcs != nullptr) {
        arcs[0] = b;
        arcs[1] = d;
        arcs[2] = f;
    }
    // May read the function's file, if this is its first use. The image belongs to the device
    // list, so the pointer ends with forgetPciDevices().
    return &devices->getPCIInfo(index);
}

// A template argument rather than a run-time one: each field gets a getter of its own with the
// plain signature the registry takes.
typedef int (*Field)(const PCIHeaderType& h, const unsigned long* arcs);

template <Field field>
bool integerColumn(int, SnmpValue* value, const SnmpOid& oid)
{
    unsigned long arcs[3];
    const PCIInfo* info = functionOf(oid, arcs);
    if (info == nullptr)
        return false;
    return value->setValue(field(info->header(), arcs));
}

// Image bytes from `from` to 255, then zeros, `length` bytes in all.
template <int from, int length>
bool bytesColumn(int, SnmpValue* value, const SnmpOid& oid)
{
    const PCIInfo* info = functionOf(oid);
    if (info == nullptr)
        return false;
    // Column 18 takes from = 16: 240 image bytes, then 16 zeros to make 256. With from = 64 and
    // length = 192 the image fills the value exactly. length must not exceed the buffer's 256.
    unsigned char out[256];
    memset(out, 0, sizeof out);
    memcpy(out, info->bytes() + from, 256 - from);
    return value->setValue(out, static_cast<unsigned>(length));
}

// The header image does not hold the function's own address, so this and the next two fields come
// from the arcs of the request.
int busOf(const PCIHeaderType&, const unsigned long* a)
{
    return static_cast<int>(a[0]);
}
int deviceOf(const PCIHeaderType&, const unsigned long* a)
{
    return static_cast<int>(a[1]);
}
int functionNumberOf(const PCIHeaderType&, const unsigned long* a)
{
    return static_cast<int>(a[2]);
}
// Sixteen unsigned bits widened to int: 0xFFFF shows as 65535, not -1.
int vendorOf(const PCIHeaderType& h, const unsigned long*)
{
    return h.pciVendorId;
}
int deviceIdOf(const PCIHeaderType& h, const unsigned long*)
{
    return h.pciDeviceId;
}
int revisionOf(const PCIHeaderType& h, const unsigned long*)
{
    return h.pciRevisionId;
}
// The whole byte, including the 0x80 bit that marks a multi-function device.
int headerTypeOf(const PCIHeaderType& h, const unsigned long*)
{
    return h.pciHeaderType;
}
int commandOf(const PCIHeaderType& h, const unsigned long*)
{
    return h.pciCommand;
}
int statusOf(const PCIHeaderType& h, const unsigned long*)
{
    return h.pciStatus;
}
int cacheLineOf(const PCIHeaderType& h, const unsigned long*)
{
    return h.pciCacheLineSize;
}
int latencyOf(const PCIHeaderType& h, const unsigned long*)
{
    return h.pciLatencyTimer;
}
int bistOf(const PCIHeaderType& h, const unsigned long*)
{
    return h.pciBist;
}
int interruptLineOf(const PCIHeaderType& h, const unsigned long*)
{
    return h.pciInterruptLine;
}
int interruptPinOf(const PCIHeaderType& h, const unsigned long*)
{
    return h.pciInterruptPin;
}
int maxLatOf(const PCIHeaderType& h, const unsigned long*)
{
    return h.pciMaxLat;
}
int minGntOf(const PCIHeaderType& h, const unsigned long*)
{
    return h.pciMinGnt;
}

bool getPciClassCode(int, SnmpValue* value, const SnmpOid& oid)
{
    const PCIInfo* info = functionOf(oid);
    if (info == nullptr)
        return false;
    // Three raw bytes with no terminator, so the length must be given. PCIInfo has already put the
    // base class first.
    return value->setValue(info->header().pciClassCode, 3);
}

bool getMibRevisionMajor(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(1);
}
bool getMibRevisionMinor(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(0);
}
bool getAgentIndex(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(0);
}
bool getAgentName(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue("QX PCI SNMP Agent", 0);
}
bool getAgentVersion(int, SnmpValue* value, const SnmpOid&)
{
    return setRegistryText(value, VERSION_KEY, 64);
}
bool getAgentDate(int, SnmpValue* value, const SnmpOid&)
{
    return setProgramDate(value, argv0);
}
bool getPciBiosPresent(int, SnmpValue* value, const SnmpOid&)
{
    struct stat st;
    // Needs both the directory and a list that could be built. A directory without any functions
    // still gives 1.
    bool present = stat(qxPath(kProcBusPciDir).c_str(), &st) == 0 && pciDevices() != nullptr;
    return value->setValue(present ? 1 : 0);
}
bool getPciBiosVersion(int, SnmpValue* value, const SnmpOid&)
{
    char revision[80];
    memset(revision, 0, sizeof revision);
    // A failed read may leave part of a text, so it is emptied; the last byte is then set to zero
    // whatever was stored.
    if (GetRegData(REVISION_KEY, revision, sizeof revision) != 0)
        revision[0] = '\0';
    revision[sizeof revision - 1] = '\0';
    return value->setValue(pciRevisionNumber(revision));
}
bool getPciBuses(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(0);
}

}   // namespace

const PCIDevices* pciDevices()
{
    if (!deviceList.built) {
        // Set before the attempt, so a directory that cannot be read is tried and logged once, not
        // again for every column and getter.
        deviceList.built = true;
        try {
            deviceList.devices.reset(new PCIDevices());
        } catch (const PCIException& e) {
            // An unreadable directory is a machine without PCI functions
            // to show, not a failed request.
            log(LOG_WARNING, "%s\n", e.getMessage().c_str());
            deviceList.devices.reset();
        }
    }
    // Still owned by deviceList; callers must not delete it.
    return deviceList.devices.get();
}

// Frees the list with its images, so pointers from pciDevices() or functionOf() must not be kept
// across this call. The next pciDevices() reads the directories again.
void forgetPciDevices()
{
    deviceList = DeviceList();
}

int pciRevisionNumber(const char* text)
{
    // "2.10" splits into 2 and 10 and gives 2 * 256 + 10 = 522. Fewer than two parts give 0, and
    // parts after the second are ignored.
    StringTokenizer tokens(text, ". \n\r\t");
    if (tokens.getTokenCount() < 2)
        return 0;
    int major = atoi(tokens.getToken(0).c_str());
    int minor = atoi(tokens.getToken(1).c_str());
    // Keeps the low 16 bits and reads them as signed: "128.0" is 0x8000 and comes out as -32768.
    return static_cast<int16_t>(static_cast<uint16_t>((major << 8) | minor));
}

bool loadObjects(const AgentRequest&)
{
    const SNMP_ACCESS RO = SNMP_READONLY;
    const SNMP_TYPE I = SNMP_INTEGER;
    const SNMP_TYPE O = SNMP_OCTET_STRING;
    // The configuration images are read once, before the request is looked at.
    pciDevices();
    SnmpRegistrar add(objects, MIB);
    add.revision(getMibRevisionMajor, getMibRevisionMinor);
    add.agentTable({{AgentCount, 1, 0}, getAgentIndex, getAgentName, getAgentVersion, getAgentDate});
    add.scalar(".3.1.0", I, RO, getPciBiosPresent);
    add.scalar(".3.2.0", I, RO, getPciBiosVersion);
    add.scalar(".3.3.0", I, RO, getPciBuses);
    // The position decides the column number: the first entry is column 1, and getPciClassCode in
    // eighth place is column 8. Moving a row renumbers the table for every manager that reads it.
    const struct {
        SNMP_TYPE type;
        SNMP_GET_FUNC get;
    } columns[kColumns] = {
        {I, integerColumn<busOf>},
        {I, integerColumn<deviceOf>},
        {I, integerColumn<functionNumberOf>},
        {I, integerColumn<vendorOf>},
        {I, integerColumn<deviceIdOf>},
        {I, integerColumn<revisionOf>},
        {I, integerColumn<headerTypeOf>},
        {O, getPciClassCode},
        {I, integerColumn<commandOf>},
        {I, integerColumn<statusOf>},
        {I, integerColumn<cacheLineOf>},
        {I, integerColumn<latencyOf>},
        {I, integerColumn<bistOf>},
        {I, integerColumn<interruptLineOf>},
        {I, integerColumn<interruptPinOf>},
        {I, integerColumn<maxLatOf>},
        {I, integerColumn<minGntOf>},
        {O, bytesColumn<16, 256>},
        {O, bytesColumn<48, 256>},
        {O, bytesColumn<64, 192>},
    };
    // For c = 7 this registers ".4.1.1.8.0" with pciEnumOid<8> and the class code getter, so
    // enumerator, type and getter must agree on c.
    for (int c = 0; c < kColumns; ++c)
        add.rawColumn((".4.1.1." + std::to_string(c + 1) + ".0").c_str(), 1, kEnumerators[c], columns[c].type, RO,
                      columns[c].get);
    // Also true without a device list: the scalars still answer and the table is empty.
    return true;
}
