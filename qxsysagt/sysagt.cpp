/*
 * Answers a read-only SNMP subtree from the SYSAPI library. loadObjects ties the arcs below MIB to
 * getters and gives the table columns a row-count function; a getter then asks the library and
 * puts the answer in the SnmpValue. Getters receive a row counted from 0, while the library counts
 * its devices from 1, so table getters pass row + 1. Nothing is cached here, so a row count and a
 * later cell are separate library calls. No getter catches what the library throws; sysagtCatch
 * sorts those exceptions into a log line and a status.
 */
#include "sysagt.h"

#include "log.h"
#include "objects.h"
#include "qxsysapi.h"
#include "subtrees.h"

#include <cstring>

namespace {

const char MIB[] = QX_SUBTREE_QXSYSAGT;

struct AgentTable {
    char Name[256];
    char Version[8];
    char Date[6];
};
const AgentTable MyAgentTable[1] = {};

// APICPUType is compared byte for byte by cpuModelCode, so each spelling needs a row of its own:
// "Pentium II Xeon" with one blank and with two blanks are separate rows, both giving 21.
struct CPUTypeTableEntry {
    char APICPUType[80];
    uint32_t MIBCPUType;
};
const CPUTypeTableEntry CPUTypeTable[15] = {
    {"Unknown", 255},
    {"Pentium", 11},
    {"Pentium Pro", 19},
    {"Pentium II", 20},
    {"Pentium(R) II", 20},
    {"Pentium II Xeon", 21},
    {"Pentium II  Xeon", 21},
    {"Intel Pentium(R) II Xeon(TM) Processor", 21},
    {"Intel Pentium (R) II Xeon(TM) Processor", 21},
    {"Pentium III", 22},
    {"Pentium(R) III", 22},
    {"Pentium III Xeon", 23},
    {"Pentium(R) III Xeon", 23},
    {"Intel Pentium(R) III Xeon(TM) Processor", 23},
    {"Intel Pentium (R) III Xeon(TM) Processor", 23},
};

// The codes are not consecutive (8 is followed by 160), so mouseTypeText searches for the code and
// does not use it as an index. A new text must fit 20 bytes with its terminator.
struct MouseTypeTableEntry {
    int APIMouseType;
    char MIBMouseType[20];
};
const MouseTypeTableEntry MouseTypeTable[10] = {
    {1, "Other"}, {2, "Unknown"}, {3, "Serial"}, {4, "PS/2"},      {5, "Infrared"},
    {6, "QXHIL"}, {7, "Bus"},     {8, "ADB"},    {160, "Bus DB9"}, {161, "MicroDIN"},
};

struct VideoTypeTableEntry {
    int APIVideoType;
    char MIBVideoType[30];
};
const VideoTypeTableEntry VideoTypeTable[13] = {
    {1, "Other"},   {2, "Unknown"}, {3, "CGA"},  {4, "EGA"},    {5, "VGA"},  {6, "SVGA"},
    {7, "MDA"},     {8, "HGC"},     {9, "MCGA"}, {10, "8514A"}, {11, "XGA"}, {12, "Linear Frame Buffer"},
    {160, "PC 98"},
};

// Serves as the reported type and as the mark of a counted device: the size and speed getters
// compare TranslateMemoryType's result with it.
const int kMemoryTypeMib = 4;

int agentCount(int, const SnmpOid&)
{
    return 1;
}
int cpuCount(int, const SnmpOid&)
{
    return SYSAPI_GetProcessorIndexTotal();
}
int floppyCount(int, const SnmpOid&)
{
    return SYSAPI_GetFloppyDriveIndexTotal();
}
// Must be the sum of both kinds, because portOf places the parallel ports in the rows directly
// after the serial ones. Two serial ports and one parallel port give three rows.
int portCount(int, const SnmpOid&)
{
    return SYSAPI_GetSerialPortIndexTotal() + SYSAPI_GetParallelPortIndexTotal();
}

bool setText(SnmpValue* value, const CString& text)
{
    return value->setValue(static_cast<const char*>(text), 0);
}

// The answer is 2 for on and 1 for off, not 1 and 0; any nonzero setting counts as on.
bool enabled(SnmpValue* value, int on)
{
    return value->setValue(on != 0 ? 2 : 1);
}

// The first 16-bit word of a library record.
int firstWord(int64 record)
{
    return static_cast<int>(static_cast<uint64_t>(record) & 0xFFFF);
}

// Takes a device number counted from 0 and adds the 1 the library expects, so callers looping from
// 1 pass i - 1. Types other than DRAM and RAM give 0, which leaves the device out of the size and
// speed answers.
int TranslateMemoryType(int i)
{
    int type = SYSAPI_GetMemoryDeviceType(i + 1);
    return type == MemoryType_DRAM || type == MemoryType_RAM ? kMemoryTypeMib : 0;
}

// The port of table row `row` (the row arc less the index base 1) is the
// library's port row + 1 of its kind: serial ports first, then parallel.
struct Port {
    bool parallel;
    int index;
};

// With two serial ports, row 1 is n = 2 and stays serial port 2, while row 2 is n = 3 and becomes
// parallel port 3 - 2 = 1.
Port portOf(int row)
{
    int n = row + 1;
    if (GetPortType(n) == 2)
        return Port{true, n - SYSAPI_GetSerialPortIndexTotal()};
    return Port{false, n};
}

// Keeps only the low 16 bits of the library's 64-bit record, which hold the base address: 0x378 is
// answered as 888.
int portAddress(int row)
{
    Port p = portOf(row);
    return firstWord(p.parallel ? SYSAPI_GetParallelPortBaseIOAddress(p.index)
                                : SYSAPI_GetSerialPortBaseIOAddress(p.index));
}

bool getMIBRevisionMajor(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(1);
}
bool getMIBRevisionMinor(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(0);
}
bool getAgentIndex(int row, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(row);
}
bool getAgentName(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(MyAgentTable[0].Name, 0);
}
bool getAgentVersion(int, SnmpValue* value, const SnmpOid&)
{
    // The buffer is one byte longer than the field and zeroed, so the text is terminated even when
    // all 8 bytes of Version are in use.
    char version[sizeof MyAgentTable[0].Version + 1] = {};
    memcpy(version, MyAgentTable[0].Version, sizeof MyAgentTable[0].Version);
    return value->setValue(version, 0);
}
bool getAgentDate(int, SnmpValue* value, const SnmpOid&)
{
    // Passes the field's own size, so all 6 bytes are handed over as they are, zero bytes
    // included, instead of a text that ends at a terminator.
    return value->setValue(MyAgentTable[0].Date, sizeof MyAgentTable[0].Date);
}

bool getBasicInfoModel(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(SYSAPI_GetSystemSPU());
}
bool getBasicInfoBIOSVersion(int, SnmpValue* value, const SnmpOid&)
{
    return setText(value, SYSAPI_GetSystemBIOSVersion());
}
bool getBasicInfoVideoBIOSVersion(int, SnmpValue* value, const SnmpOid&)
{
    return setText(value, SYSAPI_GetVideoBIOSVersion());
}
bool getBasicInfoSCSIBIOSVersion(int, SnmpValue* value, const SnmpOid&)
{
    return setText(value, SYSAPI_GetSCSIBIOSVersion());
}
bool getBasicInfoNumEISASlots(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(GetNumberOfXSlots(SlotType_EISA));
}
bool getBasicInfoNumPCISlots(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(GetNumberOfXSlots(SlotType_PCI));
}
bool getBasicInfoNumCPU(int, SnmpValue* value, const SnmpOid&)
{
    // The same total that cpuCount gives, so this scalar agrees with the number of rows in the
    // processor columns.
    return value->setValue(SYSAPI_GetProcessorIndexTotal());
}
bool getBasicInfoCPUIndex(int row, SnmpValue* value, const SnmpOid&)
{
    // The processor rows have index base 0, so the row is already the arc: the first processor is
    // 0 here, though the library calls it 1.
    return value->setValue(row);
}
bool getBasicInfoCPUModel(int row, SnmpValue* value, const SnmpOid&)
{
    CString text;
    text = SYSAPI_GetProcessorVersionInformation(row + 1);
    // The text must match a table row exactly; any other processor is reported as 255, not as an
    // error.
    return value->setValue(static_cast<int>(cpuModelCode(text)));
}
bool getBasicInfoCPUSpeed(int row, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(SYSAPI_GetProcessorCurrentSpeed(row + 1));
}
bool getBasicInfoSystemType(int, SnmpValue* value, const SnmpOid&)
{
    return setText(value, SYSAPI_GetOperatingSystemName());
}
bool getBasicInfoSystemVersion(int, SnmpValue* value, const SnmpOid&)
{
    return setText(value, SYSAPI_GetOperatingSystemVersion());
}
bool getBasicInfoSystemName(int, SnmpValue* value, const SnmpOid&)
{
    return setText(value, SYSAPI_GetSystemName());
}
bool getBasicInfoSystemId(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue("", 0);
}
bool getBasicInfoKeyboardType(int, SnmpValue* value, const SnmpOid&)
{
    return setText(value, SYSAPI_GetKeyboardType());
}
bool getBasicInfoMouseType(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(mouseTypeText(SYSAPI_GetMouseInterface()), 0);
}
bool getBasicInfoVideoType(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(videoTypeText(SYSAPI_GetVideoType()), 0);
}
bool getBasicInfoNumISASlots(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(GetNumberOfXSlots(SlotType_ISA));
}

bool getSecurityPowerOnPassword(int, SnmpValue* value, const SnmpOid&)
{
    return enabled(value, SYSAPI_IsPowerOnPasswordEnabled());
}
bool getSecurityTarvaneMode(int, SnmpValue* value, const SnmpOid&)
{
    return enabled(value, SYSAPI_IsTarvaneModeEnabled());
}
bool getSecurityKeyboardLockPassword(int, SnmpValue* value, const SnmpOid&)
{
    return enabled(value, SYSAPI_IsKeyboardLockPasswordEnabled());
}
bool getSecurityVideoBlankMode(int, SnmpValue* value, const SnmpOid&)
{
    return enabled(value, SYSAPI_IsVideoBlankModeEnabled());
}
bool getSecurityBootDiskPriority(int, SnmpValue* value, const SnmpOid&)
{
    // Passed on as the library gives it, without the 1 and 2 coding that enabled applies to the
    // on/off settings around it.
    return value->setValue(SYSAPI_GetBootDiskPriority());
}
bool getSecurityWriteToFloppy(int, SnmpValue* value, const SnmpOid&)
{
    return enabled(value, SYSAPI_IsWriteToFloppyEnabled());
}
bool getSecurityKeyboardMouseInactivity(int, SnmpValue* value, const SnmpOid&)
{
    return enabled(value, SYSAPI_IsKeyboardMouseInactivityEnabled());
}

bool getPortIndex(int row, SnmpValue* value, const SnmpOid&)
{
    // Port rows have index base 1, so the arc is restored by adding 1, unlike the processor and
    // floppy indexes.
    return value->setValue(row + 1);
}
bool getPortType(int row, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(GetPortType(row + 1));
}
bool getPortStartAddress(int row, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(portAddress(row));
}
bool getPortEndAddress(int row, SnmpValue* value, const SnmpOid&)
{
    // The range is taken as eight addresses for both kinds of port: a base of 0x3f8 (1016) ends at
    // 1023.
    return value->setValue(portAddress(row) + 7);
}
bool getPortInterruptNum(int row, SnmpValue* value, const SnmpOid&)
{
    Port p = portOf(row);
    return value->setValue(p.parallel ? SYSAPI_GetParallelPortIRQ(p.index) : SYSAPI_GetSerialPortIRQ(p.index));
}

// A constant; no memory device is asked, so it is answered even for a machine that reports none.
bool getMemoryBaseMemSize(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(640);
}
bool getMemoryExtMemSize(int, SnmpValue* value, const SnmpOid&)
{
    // The sum is 64 bits wide so that the multiplication by 1024 and the comparison with INT32_MAX
    // happen before anything is narrowed. Sizes of 128 and 256 give 384 * 1024 - 1024 = 392192.
    long long sum = 0;
    int n = SYSAPI_GetMemoryDeviceIndexTotal();
    for (int i = 1; i <= n; ++i)
        if (TranslateMemoryType(i - 1) == kMemoryTypeMib)
            sum += SYSAPI_GetMemoryDeviceSize(i);
    // The first MiB is not extended memory; a machine that reports less
    // than that has none, not a negative amount.
    long long kib = sum * 1024 - 1024;
    if (kib < 0)
        kib = 0;
    // The value is a signed 32-bit integer. A sum of 2097153 would give 2147483648, one more than
    // fits, and is held at 2147483647.
    if (kib > INT32_MAX)
        kib = INT32_MAX;
    return value->setValue(static_cast<int>(kib));
}
bool getMemoryType(int, SnmpValue* value, const SnmpOid&)
{
    // Without a first device there is nothing to ask the library about, so the answer is 0 before
    // TranslateMemoryType is called.
    if (SYSAPI_GetMemoryDeviceIndexTotal() < 1)
        return value->setValue(0);
    return value->setValue(TranslateMemoryType(0));
}
bool getMemorySpeed(int, SnmpValue* value, const SnmpOid&)
{
    int n = SYSAPI_GetMemoryDeviceIndexTotal();
    // Takes the speed of the first counted device, skipping others before it; 0 means that no
    // device is counted. Speeds of later devices are not compared.
    for (int i = 1; i <= n; ++i)
        if (TranslateMemoryType(i - 1) == kMemoryTypeMib)
            return value->setValue(SYSAPI_GetMemoryDeviceSpeed(i));
    return value->setValue(0);
}

bool getFloppyDriveIndex(int row, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(row);
}
bool getFloppyDriveType(int row, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(SYSAPI_GetFloppyDriveType(row + 1));
}

}   // namespace

// The match is exact, case and blanks included, so "pentium" gives 255 although "Pentium" gives
// 11. The "Unknown" row and the fallback share that code. The text must not be null, since strcmp
// reads it.
uint32_t cpuModelCode(const char* text)
{
    for (const CPUTypeTableEntry& e : CPUTypeTable)
        if (strcmp(e.APICPUType, text) == 0)
            return e.MIBCPUType;
    return 255;
}

// The pointer refers to the constant table or to a literal, so it stays valid and the caller must
// not free it. An unlisted code gives an empty text, never null.
const char* mouseTypeText(int code)
{
    for (const MouseTypeTableEntry& e : MouseTypeTable)
        if (e.APIMouseType == code)
            return e.MIBMouseType;
    return "";
}

const char* videoTypeText(int code)
{
    for (const VideoTypeTableEntry& e : VideoTypeTable)
        if (e.APIVideoType == code)
            return e.MIBVideoType;
    return "";
}

// The slot type is a set of bits in the record's first word, so a slot is counted once if it
// shares at least one bit with mask. A slot with bits of two kinds is counted under each of them.
int GetNumberOfXSlots(int mask)
{
    int n = SYSAPI_GetSlotIndexTotal();
    if (n <= 0)
        return 0;
    int count = 0;
    for (int i = 1; i <= n; ++i)
        if (firstWord(SYSAPI_GetSlotType(i)) & mask)
            ++count;
    return count;
}

// Only the serial total decides: with two serial ports, 2 gives 1 and 3 gives 2. A number past the
// last port also gives 2, so the caller has to keep n within portCount.
int GetPortType(int n)
{
    unsigned serial = static_cast<unsigned>(SYSAPI_GetSerialPortIndexTotal());
    SYSAPI_GetParallelPortIndexTotal();
    return static_cast<unsigned>(n) > serial ? 2 : 1;
}

bool loadObjects(const AgentRequest&)
{
    const SNMP_ACCESS RO = SNMP_READONLY;
    const SNMP_TYPE I = SNMP_INTEGER;
    const SNMP_TYPE S = SNMP_STRING;
    SnmpRegistrar add(objects, MIB);
    add.revision(getMIBRevisionMajor, getMIBRevisionMinor);
    add.agentTable({{agentCount, 1, 0}, getAgentIndex, getAgentName, getAgentVersion, getAgentDate});
    add.scalar(".3.1.0", I, RO, getBasicInfoModel);
    add.scalar(".3.2.0", S, RO, getBasicInfoBIOSVersion);
    add.scalar(".3.3.0", S, RO, getBasicInfoVideoBIOSVersion);
    add.scalar(".3.4.0", S, RO, getBasicInfoSCSIBIOSVersion);
    add.scalar(".3.5.0", I, RO, getBasicInfoNumEISASlots);
    add.scalar(".3.6.0", I, RO, getBasicInfoNumPCISlots);
    add.scalar(".3.7.0", I, RO, getBasicInfoNumCPU);
    const SnmpRows cpus{cpuCount, 1, 0};
    add.column(".3.8.1.1.0", cpus, I, RO, getBasicInfoCPUIndex);
    add.column(".3.8.1.2.0", cpus, I, RO, getBasicInfoCPUModel);
    add.column(".3.8.1.3.0", cpus, I, RO, getBasicInfoCPUSpeed);
    add.scalar(".3.9.0", S, RO, getBasicInfoSystemType);
    add.scalar(".3.10.0", S, RO, getBasicInfoSystemVersion);
    add.scalar(".3.11.0", S, RO, getBasicInfoSystemName);
    add.scalar(".3.12.0", S, RO, getBasicInfoSystemId);
    add.scalar(".3.13.0", S, RO, getBasicInfoKeyboardType);
    add.scalar(".3.14.0", S, RO, getBasicInfoMouseType);
    add.scalar(".3.15.0", S, RO, getBasicInfoVideoType);
    add.scalar(".3.16.0", I, RO, getBasicInfoNumISASlots);
    add.scalar(".4.1.0", I, RO, getSecurityPowerOnPassword);
    add.scalar(".4.2.0", I, RO, getSecurityTarvaneMode);
    add.scalar(".4.3.0", I, RO, getSecurityKeyboardLockPassword);
    add.scalar(".4.4.0", I, RO, getSecurityVideoBlankMode);
    add.scalar(".4.5.0", I, RO, getSecurityBootDiskPriority);
    add.scalar(".4.6.0", I, RO, getSecurityWriteToFloppy);
    add.scalar(".4.7.0", I, RO, getSecurityKeyboardMouseInactivity);
    const SnmpRows ports{portCount, 1, 1};
    add.column(".5.1.1.1.1", ports, I, RO, getPortIndex);
    add.column(".5.1.1.2.1", ports, I, RO, getPortType);
    add.column(".5.1.1.3.1", ports, I, RO, getPortStartAddress);
    add.column(".5.1.1.4.1", ports, I, RO, getPortEndAddress);
    add.column(".5.1.1.5.1", ports, I, RO, getPortInterruptNum);
    add.scalar(".6.1.0", I, RO, getMemoryBaseMemSize);
    add.scalar(".6.2.0", I, RO, getMemoryExtMemSize);
    add.scalar(".6.3.0", I, RO, getMemoryType);
    add.scalar(".6.4.0", I, RO, getMemorySpeed);
    const SnmpRows floppies{floppyCount, 1, 0};
    // The two floppy columns lie in different branches, .8.1 and .8.2, so a walk gives all the
    // indexes first and then all the types.
    add.column(".8.1.1.1.0", floppies, I, RO, getFloppyDriveIndex);
    add.column(".8.2.1.2.0", floppies, I, RO, getFloppyDriveType);
    return true;
}

// Call it only from inside a catch block: the bare throw rethrows the exception being handled, and
// with none active the program terminates. The result is 1 for the four library exceptions logged
// here and -1 for anything else, which is left to the caller to log.
int sysagtCatch()
{
    try {
        throw;
    } catch (const SYSAPI_IndexOutOfRange&) {
        log(LOG_INFO, "Index out of range\n");
    } catch (const SYSAPI_DmiBiosNotFound&) {
        log(LOG_INFO, "DMI BIOS not found\n");
    } catch (const SYSAPI_SDR20hNotFound&) {
        log(LOG_INFO, "SDR type 20h not found\n");
    } catch (const SYSAPI_SDR21hNotFound&) {
        log(LOG_INFO, "SDR type 21h not found\n");
    } catch (...) {
        return -1;
    }
    return 1;
}
