/*
 * Each public getter passes a reader function to a private read, which checks the index, fetches
 * the counter by interface name and leaves the outcome in _error. NICStatistics also stores the
 * value in the interface's record, while NICError returns it and leaves the record alone.
 */
#include "NICStatistics.h"

#include "nicproc.h"

unsigned NICStatistics::read(unsigned index, Reader reader, Store store)
{
    // The check must come before _data is indexed: with two interfaces, index 2 stops here.
    _error = nicCheckRange(0, count(), index);
    if (_error != 0)
        return static_cast<unsigned>(-1);
    unsigned value = 0;
    // A failed reader returns before the store, so the record keeps the value of its last
    // successful read.
    _error = reader(_data[index].getInterfaceName(), value);
    if (_error != 0)
        return static_cast<unsigned>(-1);
    (_data[index].*store)(value);
    return value;
}

unsigned NICStatistics::getTotalTxPackets(unsigned i)
{
    return read(i, qxnic::_getTotalTxPackets, &NICStatisticsInfo::setTotalTxPackets);
}
unsigned NICStatistics::getTotalRxPackets(unsigned i)
{
    return read(i, qxnic::_getTotalRxPackets, &NICStatisticsInfo::setTotalRxPackets);
}
unsigned NICStatistics::getTxOkByte(unsigned i)
{
    return read(i, qxnic::_getTxOkByte, &NICStatisticsInfo::setTxOkByte);
}
unsigned NICStatistics::getRxOkByte(unsigned i)
{
    return read(i, qxnic::_getRxOkByte, &NICStatisticsInfo::setRxOkByte);
}
unsigned NICStatistics::getTxMisc(unsigned i)
{
    return read(i, qxnic::_getTxMisc, &NICStatisticsInfo::setTxMisc);
}
unsigned NICStatistics::getRxMisc(unsigned i)
{
    return read(i, qxnic::_getRxMisc, &NICStatisticsInfo::setRxMisc);
}

unsigned NICError::read(unsigned index, int (*reader)(const std::string&, unsigned&))
{
    _error = nicCheckRange(0, count(), index);
    if (_error != 0)
        return static_cast<unsigned>(-1);
    unsigned value = 0;
    _error = reader(_data[index].getInterfaceName(), value);
    return _error == 0 ? value : static_cast<unsigned>(-1);
}

unsigned NICError::getTotalTxErrorPacket(unsigned i)
{
    return read(i, qxnic::_getTxErrorCount);
}
unsigned NICError::getTotalRxErrorPacket(unsigned i)
{
    return read(i, qxnic::_getRxErrorCount);
}
