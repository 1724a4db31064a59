// The PCI functions of the machine as "/proc/bus/pci/" shows them (below
// the root prefix): one 256-byte configuration image per function.
#ifndef QX_PCIINFO_H
#define QX_PCIINFO_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#pragma pack(push, 1)
struct PCIHeaderType {
    uint16_t pciVendorId;
    uint16_t pciDeviceId;
    uint16_t pciCommand;
    uint16_t pciStatus;
    uint8_t pciRevisionId;
    uint8_t pciClassCode[3];   // base class, subclass, programming interface
    uint8_t pciCacheLineSize;
    uint8_t pciLatencyTimer;
    uint8_t pciHeaderType;
    uint8_t pciBist;
    uint8_t pciBaseAddrRegs[24];
    uint8_t pciCardBusCis[4];
    uint16_t pciSubSysVendorId;
    uint16_t pciSubSysId;
    uint8_t pciExpRomBaseAddr[4];
    uint8_t pciCapabilityList;
    uint8_t pciReserved1[7];
    uint8_t pciInterruptLine;
    uint8_t pciInterruptPin;
    uint8_t pciMinGnt;
    uint8_t pciMaxLat;
    uint8_t pciDeviceSpecific[192];
};
#pragma pack(pop)
static_assert(sizeof(PCIHeaderType) == 256, "a configuration image is 256 bytes");

class PCIInfo {
public:
    PCIInfo();
    PCIInfo(const PCIInfo& other);
    // Reads the function's file (at most 256 bytes; the rest stays zero).
    explicit PCIInfo(const std::string& path);
    virtual ~PCIInfo();
    PCIInfo& operator=(const PCIInfo& other);

    const PCIHeaderType& header() const { return info; }
    // The image as bytes, offsets as in the configuration header.
    const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(&info); }

private:
    PCIHeaderType info;
};

struct PCIDeviceType {
    int bus;
    int slot;
    int fun;
    int deviceIndex;
};

class PCIException {
public:
    explicit PCIException(const std::string& message) : errorMessage(message) {}
    virtual ~PCIException() = default;
    std::string getMessage() const { return errorMessage; }

private:
    std::string errorMessage;
};

// Every function below the PCI directory, ordered by bus, device and
// function as numbers, whatever the directory names look like ("00" or,
// with a PCI domain, "0000:00"). The MIB names a function by bus, device
// and function alone: of functions of several domains at one address, the
// one of the lowest domain is listed.
class PCIDevices {
public:
    // Throws PCIException when a directory cannot be read.
    PCIDevices();
    virtual ~PCIDevices();

    int getPCIDevicesCount() const { return static_cast<int>(devicesList.size()); }
    // The image of function i, read from its file on first use.
    const PCIInfo& getPCIInfo(int i) const;
    PCIDeviceType getPCIDeviceType(int i) const { return devicesList[i]; }
    // The index of the function at that address, or -1.
    int getPCIDeviceType(long bus, long slot, long fun) const;

    static const std::string pciPath;

private:
    // A function's file is its bus directory and its own name ("1f.3"); the
    // path is put together, and the image read, only for a function asked for.
    struct File {
        unsigned directory;   // into directories
        std::string name;
    };
    mutable std::vector<std::unique_ptr<PCIInfo>> pciInfo;
    std::vector<PCIDeviceType> devicesList;
    std::vector<File> filesList;
    std::vector<std::string> directories;   // "<root>/0000:00/"
};

#endif
