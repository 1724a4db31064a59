// Traffic and error counters of the "eth" interfaces. The interface lists are
// fixed at construction; every counter is read live from /proc/net/dev.
#ifndef QX_NICSTATISTICS_H
#define QX_NICSTATISTICS_H

#include "nicbase.h"

#include <string>
#include <vector>

class NICStatisticsInfo {
public:
    void setInterfaceName(const std::string& v) { _interface = v; }
    std::string getInterfaceName() const { return _interface; }
    void setTotalTxPackets(unsigned v) { _total_tx_packets = v; }
    unsigned getTotalTxPackets() const { return _total_tx_packets; }
    void setTotalRxPackets(unsigned v) { _total_rx_packets = v; }
    unsigned getTotalRxPackets() const { return _total_rx_packets; }
    void setTxMisc(unsigned v) { _tx_misc = v; }
    unsigned getTxMisc() const { return _tx_misc; }
    void setRxMisc(unsigned v) { _rx_misc = v; }
    unsigned getRxMisc() const { return _rx_misc; }
    void setTxOkByte(unsigned v) { _tx_ok_byte = v; }
    unsigned getTxOkByte() const { return _tx_ok_byte; }
    void setRxOkByte(unsigned v) { _rx_ok_byte = v; }
    unsigned getRxOkByte() const { return _rx_ok_byte; }

private:
    std::string _interface;
    unsigned _total_tx_packets = 0;
    unsigned _total_rx_packets = 0;
    unsigned _tx_misc = 0;
    unsigned _rx_misc = 0;
    unsigned _tx_ok_byte = 0;
    unsigned _rx_ok_byte = 0;
};

// Counter operations return 4294967295 with status -1 for a bad index or a
// failed read (an interface that has gone away included); callers tell that
// value from a real counter by the status.
class NICStatistics : public NICCollection<NICStatisticsInfo> {
public:
    unsigned getNICStatisticsCount() const { return count(); }
    unsigned getStatisticsIndex(unsigned index) { return indexOf(index, 1); }

    unsigned getTotalTxPackets(unsigned index);
    unsigned getTotalRxPackets(unsigned index);
    unsigned getTxOkByte(unsigned index);
    unsigned getRxOkByte(unsigned index);
    unsigned getTxMisc(unsigned index);
    unsigned getRxMisc(unsigned index);

    // The record as last read (tests and the trap daemon look at it).
    const NICStatisticsInfo* record(unsigned index) const { return index < count() ? &_data[index] : nullptr; }

private:
    typedef int (*Reader)(const std::string&, unsigned&);
    typedef void (NICStatisticsInfo::*Store)(unsigned);
    unsigned read(unsigned index, Reader reader, Store store);
};

class NICError : public NICCollection<NICErrorInfo> {
public:
    unsigned getNICErrorCount() const { return count(); }
    unsigned getNICErrorIndex(unsigned index) { return indexOf(index, 1); }
    unsigned getTotalTxErrorPacket(unsigned index);
    unsigned getTotalRxErrorPacket(unsigned index);

    const NICErrorInfo* record(unsigned index) const { return index < count() ? &_data[index] : nullptr; }

private:
    unsigned read(unsigned index, int (*reader)(const std::string&, unsigned&));
};

#endif
