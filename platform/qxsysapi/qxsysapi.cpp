/*
 * Answers questions about the machine (processors, slots, ports, memory, floppy drives, switches
 * and version texts) from two sources: the SMBIOS table read through the DMI driver, and the key
 * and value state that qxsysapisim loads. The first query fills one cache for the process with
 * both, and later queries read that cache until forget() empties it. Each SYSAPI_ function first
 * lets maybeFail throw a failure set for it, then looks up its answer. Indexes count from 1, and
 * an index out of range or a missing SMBIOS table is reported by an exception.
 */
#include "qxsysapi.h"
#include "qxsysapisim.h"
#include "smbios.h"

#include "dmidriver.h"
#include "log.h"

#include <climits>
#include <map>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <sys/utsname.h>

// ---- CString ------------------------------------------------------------

CString::CString() = default;
// A null pointer becomes empty text, because a std::string must not be built from null.
CString::CString(const char* text) : m_text(text != nullptr ? text : "") {}
CString::CString(const CString& other) = default;
CString::~CString() = default;
CString& CString::operator=(const CString& other) = default;

CString& CString::operator=(const char* text)
{
    m_text = text != nullptr ? text : "";
    return *this;
}

// The pointer belongs to this object and holds until the text changes or the object goes. For a
// CString returned by a SYSAPI_ function and not stored, that is the end of the full expression.
CString::operator const char*() const
{
    return m_text.c_str();
}

int CString::GetLength() const
{
    return m_text.size() > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(m_text.size());
}

// A null pointer equals nothing, not even an empty CString.
bool operator==(const CString& left, const char* right)
{
    return right != nullptr && strcmp(static_cast<const char*>(left), right) == 0;
}

CQXDMIBIOS G_DmiBios;

namespace {

using qxsmbios::Structure;

// SMBIOS structure types the library reads.
enum {
    TYPE_BIOS = 0,
    TYPE_SYSTEM = 1,
    TYPE_PROCESSOR = 4,
    TYPE_MEMORY_MODULE = 6,
    TYPE_PORT = 8,
    TYPE_SLOT = 9,
    TYPE_MEMORY_DEVICE = 17
};

// The BIOS segment that holds the entry point, and the first byte past the
// real-mode address space that the driver can map.
const uint16_t kEntrySegment = 0xF000;
const uint64_t kRealModeEnd = 0x100000;

// CMOS byte of the floppy drive types: drive A in the high four bits.
const BYTE kCmosFloppyTypes = 0x10;

// The lists hold pointers into table, so table must not change while lists has entries; the two
// are filled and dropped together. haveSmbios is kept apart from the table, since a table that was
// read may still hold no structure of the type asked for.
struct Machine {
    bool loaded = false;
    qxsysapisim::State state;
    bool haveSmbios = false;
    std::vector<Structure> table;
    // The structures each query walks, found once per process: an agent
    // asks for one row after another.
    std::map<int, std::vector<const Structure*>> lists;
};

Machine cache;

// Finds the entry point in segment F000h, then maps the segment the table starts in and parses the
// table from there. On failure the caller's table is left as it was.
bool readSmbios(std::vector<Structure>& table)
{
    CQXDMIDriver driver;
    if (!driver.InitDriver() || !driver.LoadDriver())
        return false;
    bool ok = false;
    const uint8_t* segment = static_cast<const uint8_t*>(driver.GetPtrOnSegment(kEntrySegment));
    qxsmbios::EntryPoint entry;
    // The address is checked before the subtraction, which could wrap otherwise. A table at
    // FFF00h, for example, may be at most 100h bytes long.
    if (segment != nullptr && qxsmbios::findEntryPoint(segment, 0x10000, entry) && entry.tableLength > 0 &&
        entry.tableAddress < kRealModeEnd && entry.tableLength <= kRealModeEnd - entry.tableAddress) {
        // Rounds the address down to a 64 KiB segment: E8010h gives segment E000h and base E0000h,
        // and the table then starts 8010h into the mapping.
        uint16_t tableSegment = static_cast<uint16_t>((entry.tableAddress >> 4) & 0xF000);
        uint64_t base = static_cast<uint64_t>(tableSegment) * 16;
        // A table may run on into the following segment, except from F000h, the last one below 1
        // MiB. One at EFF00h with 200h bytes ends at F0100h and still fits the 20000h counted from
        // E0000h.
        uint64_t mapped = tableSegment < 0xF000 ? 0x20000 : 0x10000;
        if (entry.tableAddress + entry.tableLength <= base + mapped) {
            const uint8_t* p = static_cast<const uint8_t*>(driver.GetPtrOnSegment(tableSegment));
            if (p != nullptr) {
                table = qxsmbios::parseTable(p + (entry.tableAddress - base), entry.tableLength, entry.structureCount);
                ok = true;
            }
        }
    }
    // Comes after the parse, which reads through the driver's pointer.
    driver.CloseDriver();
    return ok;
}

// Loads on the first call and returns the same object from then on. A state that cannot be read is
// logged and a missing SMBIOS is noted in haveSmbios; neither stops the load, and neither is tried
// again before forget().
Machine& machine()
{
    if (!cache.loaded) {
        int err = qxsysapisim::load(cache.state);
        if (err != 0)
            log(LOG_WARNING, "system information: cannot read %s (errno=%d)", qxsysapisim::stateFile().c_str(), err);
        cache.table.clear();
        cache.haveSmbios = readSmbios(cache.table);
        cache.loaded = true;
    }
    return cache;
}

// Throws what the state says the call is to throw.
void maybeFail(const char* call)
{
    const Machine& m = machine();
    // The key is the function's name without SYSAPI_, so the literal each caller passes must match
    // the name used in the state.
    auto f = m.state.failures.find(call);
    if (f == m.state.failures.end())
        return;
    const std::string& kind = f->second;
    if (kind == "index")
        throw SYSAPI_IndexOutOfRange();
    if (kind == "dmi")
        throw SYSAPI_DmiBiosNotFound();
    if (kind == "sdr20")
        throw SYSAPI_SDR20hNotFound();
    if (kind == "sdr21")
        throw SYSAPI_SDR21hNotFound();
    // A kind that is none of the four above ends here, as an exception outside the SYSAPI_ types.
    throw std::runtime_error(std::string("simulated failure of SYSAPI_") + call);
}

// Null means the key is absent; a key with an empty value still gives a pointer. The pointer leads
// into the cache and dies with forget().
const std::string* stateValue(const char* key)
{
    const Machine& m = machine();
    auto v = m.state.values.find(key);
    return v == m.state.values.end() ? nullptr : &v->second;
}

// Base 0 accepts decimal, 0x and octal forms: "0x10" is 16 and "010" is 8. The fallback stands for
// an absent key only; a value that is no number gives 0.
int stateNumber(const char* key, int fallback)
{
    const std::string* v = stateValue(key);
    return v != nullptr ? static_cast<int>(strtol(v->c_str(), nullptr, 0)) : fallback;
}

// Turns a missing SMBIOS into an exception, so callers do not mistake it for a table without
// matches.
const std::vector<Structure>& smbiosTable()
{
    const Machine& m = machine();
    if (!m.haveSmbios)
        throw SYSAPI_DmiBiosNotFound();
    return m.table;
}

// The structures of one type, in table order, that pass keep; key names
// the list among those of the process.
template <typename Keep>
const std::vector<const Structure*>& structures(int key, uint8_t type, Keep keep)
{
    // Must come before the lookup: it fills the cache, and it throws before an entry for the key
    // exists. Otherwise an empty list would be remembered.
    const std::vector<Structure>& table = smbiosTable();
    auto found = cache.lists.find(key);
    if (found != cache.lists.end())
        return found->second;
    // The result is remembered by key alone, and keep is not asked again, so two different filters
    // must not share a key. A std::map leaves references to its entries valid when others are
    // added, so a list already handed out survives this insertion.
    std::vector<const Structure*>& out = cache.lists[key];
    for (const Structure& s : table)
        if (s.type == type && keep(s))
            out.push_back(&s);
    return out;
}

const std::vector<const Structure*>& structures(uint8_t type)
{
    // The type serves as the key. It fits in a byte, which is why the filtered lists have keys
    // from 1000 up.
    return structures(type, type, [](const Structure&) { return true; });
}

// Keys of the filtered lists, apart from the structure types.
enum { LIST_PROCESSORS = 1000, LIST_SERIAL = 1001, LIST_PARALLEL = 1002 };

// With three entries, 1 to 3 are valid. Index 0 has to be caught by the first test, as it would
// pass the second and reach in front of the list.
const Structure& nth(const std::vector<const Structure*>& list, int index)
{
    if (index < 1 || static_cast<size_t>(index) > list.size())
        throw SYSAPI_IndexOutOfRange();
    return *list[index - 1];
}

int countOf(size_t n)
{
    return n > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n);
}

// ---- processors, slots, ports, memory --------------------------------------

const std::vector<const Structure*>& processors()
{
    // A socket without a processor (status bit 6 clear) is no processor.
    return structures(LIST_PROCESSORS, TYPE_PROCESSOR,
                      [](const Structure& s) { return !s.has(0x18, 1) || (s.byteAt(0x18) & 0x40); });
}

int slotBits(unsigned smbiosType)
{
    switch (smbiosType) {
    case 0x03:
        return SlotType_ISA;
    case 0x04:
        return SlotType_MCA;
    case 0x05:
        return SlotType_EISA;
    case 0x06:
    case 0x0E:
    case 0x11:
    case 0x12:
        return SlotType_PCI;
    case 0x07:
        return SlotType_PCMCIA;
    case 0x08:
        return SlotType_VLVESA;
    case 0x0F:
    case 0x10:
    case 0x13:
        return SlotType_AGP;
    default:
        // PCI Express slots of every generation and width.
        if (smbiosType >= 0xA5 && smbiosType <= 0xC6)
            return SlotType_PCI;
        return SlotType_Other;
    }
}

// An SMBIOS port structure can describe a connector of another kind too, so the port type byte at
// 08h decides.
bool serialPort(const Structure& s)
{
    unsigned t = s.byteAt(0x08);
    return t >= 0x06 && t <= 0x09;
}

bool parallelPort(const Structure& s)
{
    unsigned t = s.byteAt(0x08);
    return t >= 0x01 && t <= 0x05;
}

// Zeros stand for a port whose resources the state does not give.
struct PortSetting {
    int io = 0;
    int irq = 0;
};

// Reads items of the form io:irq in list order, so "0x3F8:4,0x2F8:3" gives 1016 with 4 and 760
// with 3. An absent or empty value gives no items.
std::vector<PortSetting> portSettings(const char* key)
{
    std::vector<PortSetting> out;
    const std::string* v = stateValue(key);
    if (v == nullptr || v->empty())
        return out;
    for (const std::string& item : qxsysapisim::split(*v, ',')) {
        PortSetting p;
        size_t colon = item.find(':');
        p.io = static_cast<int>(strtol(item.substr(0, colon).c_str(), nullptr, 0));
        p.irq = static_cast<int>(strtol(item.substr(colon + 1).c_str(), nullptr, 0));
        out.push_back(p);
    }
    return out;
}

// Ports are counted in SMBIOS; their resources are not there and come from
// the state. Without SMBIOS the state's list is the machine's ports.
int portCount(bool (*kind)(const Structure&), const char* key)
{
    // The comparison of function pointers picks the key of the remembered list. A third kind of
    // port would need its own key, or it would share the parallel list.
    if (machine().haveSmbios)
        return countOf(structures(kind == serialPort ? LIST_SERIAL : LIST_PARALLEL, TYPE_PORT, kind).size());
    return countOf(portSettings(key).size());
}

PortSetting port(bool (*kind)(const Structure&), const char* key, int index)
{
    // The limit is the port count, not the number of settings. If SMBIOS has two ports and the
    // state lists one, index 2 gives zeros and index 3 throws.
    if (index < 1 || index > portCount(kind, key))
        throw SYSAPI_IndexOutOfRange();
    std::vector<PortSetting> settings = portSettings(key);
    return static_cast<size_t>(index) <= settings.size() ? settings[index - 1] : PortSetting();
}

// Memory devices (type 17); a BIOS older than SMBIOS 2.1 describes memory
// modules (type 6) instead.
const std::vector<const Structure*>& memoryDevices()
{
    const std::vector<const Structure*>& devices = structures(TYPE_MEMORY_DEVICE);
    // The choice rests on whether the table has any type 17 structure, not on a version number.
    // Count, size, type and speed all come through here, so an index means the same device in
    // each.
    return devices.empty() ? structures(TYPE_MEMORY_MODULE) : devices;
}

// The result is in MiB, and 0 means empty or unknown.
int memorySize(const Structure& s)
{
    if (s.type == TYPE_MEMORY_MODULE) {
        // The low seven bits are a power of two: 5 gives 32 MiB. Bit 7 is no part of the size.
        // Above 30 the shift would not fit an int.
        unsigned n = s.byteAt(0x09) & 0x7F;
        return n >= 0x7D || n > 30 ? 0 : 1 << n;   // 7D..7F: unknown, disabled, empty
    }
    unsigned w = s.wordAt(0x0C);
    if (w == 0 || w == 0xFFFF)
        return 0;
    // 7FFFh says that the size is too large for the word and stands in the 32-bit field at 1Ch,
    // which older, shorter structures lack. This test must come before the plain return, which
    // would give 32767.
    if (w == 0x7FFF && s.has(0x1C, 4)) {
        uint32_t mib = s.dwordAt(0x1C) & 0x7FFFFFFF;
        return mib > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(mib);
    }
    if (w & 0x8000)
        return static_cast<int>((w & 0x7FFF) / 1024);   // given in KiB
    return static_cast<int>(w);
}

// A "floppies" value in the state replaces the CMOS byte altogether, and its numbers are passed on
// unchanged.
std::vector<int> floppyTypes()
{
    std::vector<int> out;
    const std::string* v = stateValue("floppies");
    if (v != nullptr) {
        for (const std::string& item : qxsysapisim::split(*v, ','))
            out.push_back(static_cast<int>(strtol(item.c_str(), nullptr, 0)));
        return out;
    }
    CQXDMIDriver driver;
    BYTE cmos = driver.ReadCMOS(kCmosFloppyTypes);
    // Drive A comes first. A byte of 42h gives 1.44 MB, then 1.2 MB. An absent drive leaves no
    // gap, so with 04h drive B has index 1.
    for (int shift : {4, 0}) {
        int code = (cmos >> shift) & 0x0F;
        if (code == 0)
            continue;
        out.push_back(code == 1 ? Floppy_360k : code == 2 ? Floppy_1p2MB : code == 4 ? Floppy_1p44MB : Floppy_Unknown);
    }
    return out;
}

// A state value wins even when it is empty. Otherwise the first structure of the type answers, and
// offset is the place of its string number, not of the text itself.
CString textOrSmbios(const char* key, uint8_t type, size_t offset)
{
    if (const std::string* v = stateValue(key))
        return CString(v->c_str());
    const std::vector<const Structure*>& list = structures(type);
    if (list.empty())
        throw SYSAPI_DmiBiosNotFound();
    return CString(list.front()->stringAt(offset).c_str());
}

// For texts that are looked up in the state alone; an absent key throws even when SMBIOS was read.
CString textOnly(const char* key)
{
    if (const std::string* v = stateValue(key))
        return CString(v->c_str());
    throw SYSAPI_DmiBiosNotFound();
}

}   // namespace

namespace qxsysapisim {

// Lists, structures and state values obtained earlier are invalid after this. The next query loads
// the state and SMBIOS again.
void forget()
{
    cache = Machine();
}

}   // namespace qxsysapisim

// ---- counts ---------------------------------------------------------------

int SYSAPI_GetProcessorIndexTotal()
{
    maybeFail("GetProcessorIndexTotal");
    return countOf(processors().size());
}

// Without SMBIOS this throws, unlike the port counts, which then fall back on the state.
int SYSAPI_GetSlotIndexTotal()
{
    maybeFail("GetSlotIndexTotal");
    return countOf(structures(TYPE_SLOT).size());
}

int SYSAPI_GetSerialPortIndexTotal()
{
    maybeFail("GetSerialPortIndexTotal");
    return portCount(serialPort, "serial-ports");
}

int SYSAPI_GetParallelPortIndexTotal()
{
    maybeFail("GetParallelPortIndexTotal");
    return portCount(parallelPort, "parallel-ports");
}

// An empty memory socket has a structure too, so it counts here and reports size 0.
int SYSAPI_GetMemoryDeviceIndexTotal()
{
    maybeFail("GetMemoryDeviceIndexTotal");
    return countOf(memoryDevices().size());
}

int SYSAPI_GetFloppyDriveIndexTotal()
{
    maybeFail("GetFloppyDriveIndexTotal");
    return countOf(floppyTypes().size());
}

// ---- per index ------------------------------------------------------------------

int SYSAPI_GetProcessorCurrentSpeed(int index)
{
    maybeFail("GetProcessorCurrentSpeed");
    return static_cast<int>(nth(processors(), index).wordAt(0x16));
}

CString SYSAPI_GetProcessorVersionInformation(int index)
{
    maybeFail("GetProcessorVersionInformation");
    return CString(nth(processors(), index).stringAt(0x10).c_str());
}

int64 SYSAPI_GetSlotType(int index)
{
    maybeFail("GetSlotType");
    return slotBits(nth(structures(TYPE_SLOT), index).byteAt(0x05));
}

int64 SYSAPI_GetSerialPortBaseIOAddress(int index)
{
    maybeFail("GetSerialPortBaseIOAddress");
    return port(serialPort, "serial-ports", index).io;
}

int SYSAPI_GetSerialPortIRQ(int index)
{
    maybeFail("GetSerialPortIRQ");
    return port(serialPort, "serial-ports", index).irq;
}

int64 SYSAPI_GetParallelPortBaseIOAddress(int index)
{
    maybeFail("GetParallelPortBaseIOAddress");
    return port(parallelPort, "parallel-ports", index).io;
}

int SYSAPI_GetParallelPortIRQ(int index)
{
    maybeFail("GetParallelPortIRQ");
    return port(parallelPort, "parallel-ports", index).irq;
}

int SYSAPI_GetMemoryDeviceSize(int index)
{
    maybeFail("GetMemoryDeviceSize");
    return memorySize(nth(memoryDevices(), index));
}

int SYSAPI_GetMemoryDeviceType(int index)
{
    maybeFail("GetMemoryDeviceType");
    const Structure& s = nth(memoryDevices(), index);
    if (s.type == TYPE_MEMORY_MODULE)
        return MemoryType_DRAM;
    return static_cast<int>(s.byteAt(0x12));
}

// The unit depends on the structure: nanoseconds for a memory module, where less is faster, and a
// transfer rate for a memory device, where more is.
int SYSAPI_GetMemoryDeviceSpeed(int index)
{
    maybeFail("GetMemoryDeviceSpeed");
    const Structure& s = nth(memoryDevices(), index);
    if (s.type == TYPE_MEMORY_MODULE)
        return static_cast<int>(s.byteAt(0x06));   // access time in ns, all such a module gives
    unsigned speed = s.wordAt(0x15);
    if (speed != 0xFFFF)
        return static_cast<int>(speed);
    // SMBIOS 3.3: the word says the speed stands in the extended field (MT/s, bit 31 reserved).
    return s.has(0x54, 4) ? static_cast<int>(s.dwordAt(0x54) & 0x7FFFFFFF) : 0;
}

// Checks the range itself, since nth() takes lists of structures and these are plain numbers.
int SYSAPI_GetFloppyDriveType(int index)
{
    maybeFail("GetFloppyDriveType");
    std::vector<int> types = floppyTypes();
    if (index < 1 || static_cast<size_t>(index) > types.size())
        throw SYSAPI_IndexOutOfRange();
    return types[index - 1];
}

// ---- scalars and switches ---------------------------------------------------------

int SYSAPI_GetSystemSPU()
{
    maybeFail("GetSystemSPU");
    return stateNumber("spu", 0);
}

int SYSAPI_GetMouseInterface()
{
    maybeFail("GetMouseInterface");
    return stateNumber("mouse", 2);
}

int SYSAPI_GetVideoType()
{
    maybeFail("GetVideoType");
    return stateNumber("video", 2);
}

int SYSAPI_GetBootDiskPriority()
{
    maybeFail("GetBootDiskPriority");
    return stateNumber("boot-priority", BootDiskPriority_Unknown);
}

// The number in the state is passed on as it stands, so the result is not limited to 0 and 1. The
// switches below work alike.
int SYSAPI_IsPowerOnPasswordEnabled()
{
    maybeFail("IsPowerOnPasswordEnabled");
    return stateNumber("power-on-password", 0);
}

int SYSAPI_IsTarvaneModeEnabled()
{
    maybeFail("IsTarvaneModeEnabled");
    return stateNumber("tarvane-mode", 0);
}

int SYSAPI_IsKeyboardLockPasswordEnabled()
{
    maybeFail("IsKeyboardLockPasswordEnabled");
    return stateNumber("keyboard-lock-password", 0);
}

int SYSAPI_IsVideoBlankModeEnabled()
{
    maybeFail("IsVideoBlankModeEnabled");
    return stateNumber("video-blank", 0);
}

int SYSAPI_IsWriteToFloppyEnabled()
{
    maybeFail("IsWriteToFloppyEnabled");
    return stateNumber("write-to-floppy", 0);
}

int SYSAPI_IsKeyboardMouseInactivityEnabled()
{
    maybeFail("IsKeyboardMouseInactivityEnabled");
    return stateNumber("inactivity", 0);
}

// ---- texts ----------------------------------------------------------------------------

CString SYSAPI_GetSystemBIOSVersion()
{
    maybeFail("GetSystemBIOSVersion");
    return textOrSmbios("system-bios", TYPE_BIOS, 0x05);
}

CString SYSAPI_GetVideoBIOSVersion()
{
    maybeFail("GetVideoBIOSVersion");
    return textOnly("video-bios");
}

CString SYSAPI_GetSCSIBIOSVersion()
{
    maybeFail("GetSCSIBIOSVersion");
    return textOnly("scsi-bios");
}

CString SYSAPI_GetSystemName()
{
    maybeFail("GetSystemName");
    return textOrSmbios("system-name", TYPE_SYSTEM, 0x05);
}

CString SYSAPI_GetOperatingSystemName()
{
    maybeFail("GetOperatingSystemName");
    if (const std::string* v = stateValue("os-name"))
        return CString(v->c_str());
    struct utsname u;
    // CString copies the text, so the local structure may go. A failed uname gives an empty text,
    // not an exception.
    return CString(uname(&u) == 0 ? u.sysname : "");
}

CString SYSAPI_GetOperatingSystemVersion()
{
    maybeFail("GetOperatingSystemVersion");
    if (const std::string* v = stateValue("os-version"))
        return CString(v->c_str());
    struct utsname u;
    return CString(uname(&u) == 0 ? u.release : "");
}

// An absent key gives an empty text here, where the BIOS texts throw.
CString SYSAPI_GetKeyboardType()
{
    maybeFail("GetKeyboardType");
    const std::string* v = stateValue("keyboard");
    return CString(v != nullptr ? v->c_str() : "");
}

// Copies the string named at offset in the instance-th structure of that type, counted from 1 in
// table order. Returns 0, or -1 when there is no such structure or field.
int CQXDMIBIOS::GetDMIString(unsigned char type, unsigned char instance, unsigned char offset, unsigned char* buffer,
                             unsigned char size)
{
    if (buffer == nullptr || size == 0)
        return -1;
    // Done before anything can fail or throw, so the caller finds a terminated text in every later
    // outcome.
    buffer[0] = 0;
    maybeFail("GetDMIString");
    const Machine& m = machine();
    if (!m.haveSmbios || instance == 0)
        return -1;
    unsigned seen = 0;
    for (const Structure& s : m.table) {
        // The counter moves on matching types alone, because the first test ends the expression
        // for others. For instance 2, the first match makes seen 1 and is passed over, and the
        // second is used.
        if (s.type != type || ++seen != instance)
            continue;
        // The first four bytes are the header (type, length and handle) and hold no string number.
        if (offset < 4 || !s.has(offset, 1))
            return -1;
        std::string text = s.stringAt(offset);
        // Leaves room for the NUL: a size of 8 takes at most 7 characters, and a size of 1 just
        // the NUL.
        size_t n = text.size() < static_cast<size_t>(size - 1) ? text.size() : static_cast<size_t>(size - 1);
        memcpy(buffer, text.data(), n);
        buffer[n] = 0;
        return 0;
    }
    return -1;
}
