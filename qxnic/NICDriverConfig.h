// Inventory of the "eth" interfaces, taken once when the agent starts: driver
// module, hardware address, kernel version, adapter resources and flags.
#ifndef QX_NICDRIVERCONFIG_H
#define QX_NICDRIVERCONFIG_H

#include <string>
#include <vector>

#define QX_NIC_FIELD(Type, field, Name)                                                                                \
public:                                                                                                                \
    void set##Name(const Type& v)                                                                                      \
    {                                                                                                                  \
        field = v;                                                                                                     \
    }                                                                                                                  \
    Type get##Name() const                                                                                             \
    {                                                                                                                  \
        return field;                                                                                                  \
    }                                                                                                                  \
                                                                                                                       \
private:                                                                                                               \
    Type field = Type();

class NICDriverConfigInfo {
    QX_NIC_FIELD(std::string, _interface_name, InterfaceName)
    QX_NIC_FIELD(std::string, _driver_name, DriverName)
    QX_NIC_FIELD(std::string, _driver_description, DriverDescription)
    QX_NIC_FIELD(std::string, _physical_address, PhysicalAddress)
    QX_NIC_FIELD(int, _driver_major, DriverMajor)
    QX_NIC_FIELD(int, _driver_minor, DriverMinor)
    QX_NIC_FIELD(int, _io_port, IOPort)
    QX_NIC_FIELD(int, _interrupt, Interrupt)
    QX_NIC_FIELD(int, _dma, DMA)
    QX_NIC_FIELD(int, _type, Type)
    QX_NIC_FIELD(int, _slot, Slot)
    QX_NIC_FIELD(long, _memory, Memory)
    QX_NIC_FIELD(int, _mcast, Multicast)
    QX_NIC_FIELD(int, _promiscuous, Promiscuous)
    QX_NIC_FIELD(int, _max_size, MaximumSize)
    QX_NIC_FIELD(int, _speed, Speed)
    QX_NIC_FIELD(int, _trans_time, TransportTime)
    QX_NIC_FIELD(int, _send_retries, SendRetries)
    QX_NIC_FIELD(int, _mode, Mode)
    QX_NIC_FIELD(int, _num_frames, NumFrames)
    QX_NIC_FIELD(int, _aft_group_id, AFTGroupId)
    QX_NIC_FIELD(std::string, _aft_bus_no, AFTBusNo)
    QX_NIC_FIELD(std::string, _aft_bus_device_id, AFTBusDeviceId)
    QX_NIC_FIELD(std::string, _aft_pci_vendor_id, AFTPCIVendorId)
    QX_NIC_FIELD(std::string, _aft_pci_device_id, AFTPCIDeviceId)
    QX_NIC_FIELD(std::string, _aft_pci_subsys_vendor_id, AFTPCISubSysVendorId)
    QX_NIC_FIELD(std::string, _aft_pci_subsys_device_id, AFTPCISubSysDeviceId)
    QX_NIC_FIELD(int, _aft_status, AFTStatus)
    QX_NIC_FIELD(int, _aft_mode, AFTMode)
};

#undef QX_NIC_FIELD

class NICDriverConfig {
public:
    NICDriverConfig() { updateInterfaces(); }
    ~NICDriverConfig() { clearInterfaces(); }
    NICDriverConfig(const NICDriverConfig&) = delete;
    NICDriverConfig& operator=(const NICDriverConfig&) = delete;

    // Every "eth" interface gets its record. A query that fails for one
    // interface leaves that value at its failure value (empty address, -1,
    // memory 0) and sets the status to -1; the scan goes on.
    void updateInterfaces();
    void clearInterfaces() { _data.clear(); }
    int getOperationStatus() const { return _error; }

    unsigned getNICDriverConfigCount() const { return static_cast<unsigned>(_data.size()); }
    unsigned getNICDriverConfigIndex(unsigned index);
    std::string getInterfaceName(unsigned index);
    std::string getDriverName(unsigned index);
    std::string getDriverDescription(unsigned index);
    std::string getPhysicalAddress(unsigned index);
    int getDriverMajorVersion(unsigned index);
    int getDriverMinorVersion(unsigned index);
    int getIOPort(unsigned index);
    int getInterrupt(unsigned index);
    int getDMA(unsigned index);
    long getMemory(unsigned index);
    int getMulticast(unsigned index);
    int getPromiscuous(unsigned index);

private:
    bool valid(unsigned index);

    std::vector<NICDriverConfigInfo> _data;
    int _error = 0;
};

// The driver module aliased to the interface in the module configuration
// lines and found in /proc/modules; "embedded in kernel" when aliased but not
// loaded; empty without an alias line.
std::string nicDriverName(const std::string& interfaceName);

// "%02X:%02X:%02X:%02X:%02X:%02X" of the six bytes.
std::string nicFormatHardwareAddress(const unsigned char bytes[6]);

#endif
