// System information library (libqxsysapi), simulated: BIOS, DMI and CMOS
// facts of the machine. It reads the SMBIOS structure table of the BIOS
// through the DMI driver layer (dmidriver.h), which the program that links
// the library carries; what SMBIOS has no field for comes from the platform
// state "sysinfo.state" under /var/qxserver/platform/ (below $QX_ROOT),
// which also overrides the texts and can make any call throw.
//
// Indexes count from 1; an index outside 1..total throws
// SYSAPI_IndexOutOfRange. A query the machine has no answer for (no SMBIOS
// and nothing in the state) throws SYSAPI_DmiBiosNotFound.
#ifndef QX_QXSYSAPI_H
#define QX_QXSYSAPI_H

#include <cstdint>
#include <string>

#define QXSYSAPI_EXPORT __attribute__((visibility("default")))

// The library's string: a NUL-terminated text of known length.
class QXSYSAPI_EXPORT CString {
public:
    CString();
    CString(const char* text);
    CString(const CString& other);
    ~CString();
    CString& operator=(const CString& other);
    CString& operator=(const char* text);

    operator const char*() const;
    int GetLength() const;

private:
    std::string m_text;
};

// Exact comparison.
QXSYSAPI_EXPORT bool operator==(const CString& left, const char* right);

// The library's exceptions, thrown by value.
class QXSYSAPI_EXPORT SYSAPI_IndexOutOfRange {};
class QXSYSAPI_EXPORT SYSAPI_DmiBiosNotFound {};
class QXSYSAPI_EXPORT SYSAPI_SDR20hNotFound {};
class QXSYSAPI_EXPORT SYSAPI_SDR21hNotFound {};

// An int64 record of four 16-bit words; callers use the first (bits 0-15).
typedef int64_t int64;

// Slot type bits of the first word of SYSAPI_GetSlotType.
enum {
    SlotType_Other = 0x01,
    SlotType_ISA = 0x02,
    SlotType_EISA = 0x04,
    SlotType_MCA = 0x08,
    SlotType_PCI = 0x10,
    SlotType_PCMCIA = 0x20,
    SlotType_VLVESA = 0x40,
    SlotType_AGP = 0x80
};

// Codes of SYSAPI_GetMemoryDeviceType (those of SMBIOS memory devices).
enum {
    MemoryType_Other = 1,
    MemoryType_Unknown = 2,
    MemoryType_DRAM = 3,
    MemoryType_EDRAM = 4,
    MemoryType_VRAM = 5,
    MemoryType_SRAM = 6,
    MemoryType_RAM = 7
};

enum { Floppy_Unknown = 0, Floppy_360k = 1, Floppy_1p2MB = 2, Floppy_1p2pMB = 3, Floppy_1p44MB = 4 };

enum {
    BootDiskPriority_Unknown = 0,
    BootDiskPriority_C_Then_A = 1,
    BootDiskPriority_A_Then_C = 2,
    BootDiskPriority_C_Only = 3,
    BootDiskPriority_A_Only = 4
};

// Counts.
QXSYSAPI_EXPORT int SYSAPI_GetProcessorIndexTotal();
QXSYSAPI_EXPORT int SYSAPI_GetSlotIndexTotal();
QXSYSAPI_EXPORT int SYSAPI_GetSerialPortIndexTotal();
QXSYSAPI_EXPORT int SYSAPI_GetParallelPortIndexTotal();
QXSYSAPI_EXPORT int SYSAPI_GetMemoryDeviceIndexTotal();
QXSYSAPI_EXPORT int SYSAPI_GetFloppyDriveIndexTotal();

// Per index.
QXSYSAPI_EXPORT int SYSAPI_GetProcessorCurrentSpeed(int index);   // MHz
QXSYSAPI_EXPORT CString SYSAPI_GetProcessorVersionInformation(int index);
QXSYSAPI_EXPORT int64 SYSAPI_GetSlotType(int index);
QXSYSAPI_EXPORT int64 SYSAPI_GetSerialPortBaseIOAddress(int index);
QXSYSAPI_EXPORT int SYSAPI_GetSerialPortIRQ(int index);
QXSYSAPI_EXPORT int64 SYSAPI_GetParallelPortBaseIOAddress(int index);
QXSYSAPI_EXPORT int SYSAPI_GetParallelPortIRQ(int index);
QXSYSAPI_EXPORT int SYSAPI_GetMemoryDeviceSize(int index);   // MiB (0: empty socket)
QXSYSAPI_EXPORT int SYSAPI_GetMemoryDeviceType(int index);
QXSYSAPI_EXPORT int SYSAPI_GetMemoryDeviceSpeed(int index);   // MHz, 0 unknown
QXSYSAPI_EXPORT int SYSAPI_GetFloppyDriveType(int index);

// Scalars and switches (non-zero: enabled).
QXSYSAPI_EXPORT int SYSAPI_GetSystemSPU();
QXSYSAPI_EXPORT int SYSAPI_GetMouseInterface();
QXSYSAPI_EXPORT int SYSAPI_GetVideoType();
QXSYSAPI_EXPORT int SYSAPI_GetBootDiskPriority();
QXSYSAPI_EXPORT int SYSAPI_IsPowerOnPasswordEnabled();
QXSYSAPI_EXPORT int SYSAPI_IsTarvaneModeEnabled();
QXSYSAPI_EXPORT int SYSAPI_IsKeyboardLockPasswordEnabled();
QXSYSAPI_EXPORT int SYSAPI_IsVideoBlankModeEnabled();
QXSYSAPI_EXPORT int SYSAPI_IsWriteToFloppyEnabled();
QXSYSAPI_EXPORT int SYSAPI_IsKeyboardMouseInactivityEnabled();

// Texts.
QXSYSAPI_EXPORT CString SYSAPI_GetSystemBIOSVersion();
QXSYSAPI_EXPORT CString SYSAPI_GetVideoBIOSVersion();
QXSYSAPI_EXPORT CString SYSAPI_GetSCSIBIOSVersion();
QXSYSAPI_EXPORT CString SYSAPI_GetSystemName();
QXSYSAPI_EXPORT CString SYSAPI_GetOperatingSystemName();
QXSYSAPI_EXPORT CString SYSAPI_GetOperatingSystemVersion();
QXSYSAPI_EXPORT CString SYSAPI_GetKeyboardType();

// The DMI structures of the BIOS.
class QXSYSAPI_EXPORT CQXDMIBIOS {
public:
    // Writes into buffer (size bytes, always NUL-terminated when size is
    // not 0) the string field at offset of the instance-th structure
    // (from 1) of type; an empty text when there is none. 0 when found.
    int GetDMIString(unsigned char type, unsigned char instance, unsigned char offset, unsigned char* buffer,
                     unsigned char size);
};

QXSYSAPI_EXPORT extern CQXDMIBIOS G_DmiBios;

#endif
