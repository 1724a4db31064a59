// Per-interface records and the interface collections of the NIC MIB. A
// collection lists the "eth" interfaces of /proc/net/dev in file order; MIB
// row r is the record at position r - 1.
#ifndef QX_NICBASE_H
#define QX_NICBASE_H

#include <string>
#include <vector>

#include <memory>

class ProcNetDev;

// Names of the "eth" interfaces of /proc/net/dev, in file order. Returns 0,
// or -1 (names left empty) when the file is unreadable or has fewer than 3
// lines. Lines without a name, blank ones included, are skipped.
int nicScanInterfaces(std::vector<std::string>& names);

// While a NicDevRead lives (an agent's request), /proc/net/dev is read once,
// on first use, and every interface list and counter comes from that read.
// Without one each call reads the file afresh, as the trap daemon needs on
// every tick. Not nested.
class NicDevRead {
public:
    NicDevRead();
    ~NicDevRead();
    NicDevRead(const NicDevRead&) = delete;
    NicDevRead& operator=(const NicDevRead&) = delete;
};
// The file as the interface lists and counters see it; null when unreadable.
std::shared_ptr<const ProcNetDev> nicDevFile();

class StringTokenizer;

// The lines of a file, each split at the delimiters as the file tokenizer
// splits them (a line ends at a line feed; text after the last one is a line
// too). Read with plain read(2): an agent runs once per request, and the
// stream library's start-up costs more than the whole request. False when
// the file cannot be read.
bool nicReadLines(const std::string& path, const std::string& delimiters, std::vector<StringTokenizer>& lines);

// 0 when minimum <= value < maximum, -1 otherwise.
int nicCheckRange(unsigned minimum, unsigned maximum, unsigned value);

class NICBaseInfo {
public:
    NICBaseInfo() = default;
    NICBaseInfo(const NICBaseInfo& other) : _interface_name(other._interface_name) {}
    virtual ~NICBaseInfo() = default;
    virtual void setInterfaceName(const std::string& name) { _interface_name = name; }
    virtual std::string getInterfaceName() const { return _interface_name; }
    virtual NICBaseInfo& operator=(const NICBaseInfo& other)
    {
        _interface_name = other._interface_name;
        return *this;
    }

private:
    std::string _interface_name;
};

class NICCustomStatisticsInfo : public NICBaseInfo {};
class NICFrameTypeInfo : public NICBaseInfo {};
class NICTokenRingStatisticsInfo : public NICBaseInfo {};
class NICTokenRingErrorInfo : public NICBaseInfo {};
class NICVelmorParametersInfo : public NICBaseInfo {};
class NICOrlenaParametersInfo : public NICBaseInfo {};
class NICDrakelinParametersInfo : public NICBaseInfo {};
class NICBusmasterParametersInfo : public NICBaseInfo {};

class NICMiscInfo : public NICBaseInfo {
public:
    NICMiscInfo() = default;
    NICMiscInfo(const NICMiscInfo& other) : NICBaseInfo(other), _adapter_type(other._adapter_type) {}
    using NICBaseInfo::operator=;
    virtual NICMiscInfo& operator=(const NICMiscInfo& other)
    {
        NICBaseInfo::operator=(other);
        _adapter_type = other._adapter_type;
        return *this;
    }
    void setAdapterType(int type) { _adapter_type = type; }
    int getAdapterType() const { return _adapter_type; }

private:
    int _adapter_type = 0;
};

class NICErrorInfo : public NICBaseInfo {
public:
    NICErrorInfo() = default;
    NICErrorInfo(const NICErrorInfo& other)
        : NICBaseInfo(other), _tx_error_packet(other._tx_error_packet), _rx_error_packet(other._rx_error_packet)
    {
    }
    using NICBaseInfo::operator=;
    virtual NICErrorInfo& operator=(const NICErrorInfo& other)
    {
        NICBaseInfo::operator=(other);
        _tx_error_packet = other._tx_error_packet;
        _rx_error_packet = other._rx_error_packet;
        return *this;
    }
    unsigned getTxErrorPacket() const { return _tx_error_packet; }
    unsigned getRxErrorPacket() const { return _rx_error_packet; }

private:
    unsigned _tx_error_packet = 0;
    unsigned _rx_error_packet = 0;
};

// The pattern every collection follows: one list built by the constructor's
// scan, an operation status, name lookup and the range check.
template <class Info>
class NICCollection {
public:
    NICCollection() { updateInterfaces(); }
    ~NICCollection() { clearInterfaces(); }
    NICCollection(const NICCollection&) = delete;
    NICCollection& operator=(const NICCollection&) = delete;

    void updateInterfaces()
    {
        std::vector<std::string> names;
        _error = nicScanInterfaces(names);
        for (const std::string& name : names) {
            Info info;
            info.setInterfaceName(name);
            _data.push_back(info);
        }
    }
    void clearInterfaces() { _data.clear(); }
    int getOperationStatus() const { return _error; }

    std::string getInterfaceName(unsigned index)
    {
        _error = nicCheckRange(0, count(), index);
        return _error == 0 ? _data[index].getInterfaceName() : std::string();
    }

protected:
    unsigned count() const { return static_cast<unsigned>(_data.size()); }
    // The 1-based row number (base 1) or the position itself (base 0).
    unsigned indexOf(unsigned index, unsigned base)
    {
        _error = nicCheckRange(0, count(), index);
        return _error == 0 ? index + base : static_cast<unsigned>(-1);
    }

    std::vector<Info> _data;
    int _error = 0;
};

class NICCustomStatistics : public NICCollection<NICCustomStatisticsInfo> {
public:
    unsigned getNICCustomStatisticsCount() const { return count(); }
    unsigned getNICCustomStatisticsIndex(unsigned index) { return indexOf(index, 1); }
};

class NICTokenRingStatistics : public NICCollection<NICTokenRingStatisticsInfo> {
public:
    unsigned getNICTokenRingStatisticsCount() const { return count(); }
    unsigned getNICTokenRingStatisticsIndex(unsigned index) { return indexOf(index, 1); }
};

class NICTokenRingError : public NICCollection<NICTokenRingErrorInfo> {
public:
    unsigned getNICTokenRingErrorCount() const { return count(); }
    unsigned getNICTokenRingErrorIndex(unsigned index) { return indexOf(index, 1); }
};

class NICVelmorParameters : public NICCollection<NICVelmorParametersInfo> {
public:
    unsigned getNICVelmorParametersCount() const { return count(); }
    unsigned getNICVelmorParametersIndex(unsigned index) { return indexOf(index, 0); }
};

class NICOrlenaParameters : public NICCollection<NICOrlenaParametersInfo> {
public:
    unsigned getNICOrlenaParametersCount() const { return count(); }
    unsigned getNICOrlenaParametersIndex(unsigned index) { return indexOf(index, 0); }
};

class NICDrakelinParameters : public NICCollection<NICDrakelinParametersInfo> {
public:
    unsigned getNICDrakelinParametersCount() const { return count(); }
    unsigned getNICDrakelinParametersIndex(unsigned index) { return indexOf(index, 0); }
};

class NICBusmasterParameters : public NICCollection<NICBusmasterParametersInfo> {
public:
    unsigned getNICBusmasterParametersCount() const { return count(); }
    unsigned getNICBusmasterParametersIndex(unsigned index) { return indexOf(index, 0); }
};

class NICMisc : public NICCollection<NICMiscInfo> {
public:
    unsigned getNICMiscCount() const { return count(); }
    int getAdapterType(unsigned index)
    {
        _error = nicCheckRange(0, count(), index);
        return _error == 0 ? _data[index].getAdapterType() : -1;
    }
};

// Frame types, each holding its cards. There is one frame type, "Ethernet
// 802.3", holding every "eth" interface.
class NICFrameType {
public:
    NICFrameType() { updateInterfaces(); }
    ~NICFrameType() { clearInterfaces(); }
    NICFrameType(const NICFrameType&) = delete;
    NICFrameType& operator=(const NICFrameType&) = delete;

    void updateInterfaces();
    void clearInterfaces();
    int getOperationStatus() const { return _error; }

    unsigned getNICFrameTypeCount() const { return static_cast<unsigned>(_data.size()); }
    unsigned getNICIntoFrameTypeCount(unsigned frameType);
    unsigned getNICFrameTypeIndex(unsigned index);
    unsigned getNICCardIndex(unsigned index);
    std::string getInterfaceName(unsigned frameType, unsigned card);
    std::string getFrameTypeString(unsigned card, unsigned frameType);

private:
    std::vector<std::vector<NICFrameTypeInfo>> _data;
    int _error = 0;
};

#endif
