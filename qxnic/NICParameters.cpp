#include "NICParameters.h"

#include "SharedMemory.h"
#include "Semaphore.h"
#include "log.h"
#include "nicbase.h"
#include "niccfg.h"
#include "nicproc.h"
#include "strtoken.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

const int blockSize = static_cast<int>(sizeof(NICParametersInfo));

const char* const txBaselinePrefix = "TxErrorCount/";
const char* const rxBaselinePrefix = "RxErrorCount/";

}   // namespace

std::string nicFormatErrorTriple(int count, int delta, float pct)
{
    char text[256];
    snprintf(text, sizeof text, "%d %d %-1.2f", count, delta, static_cast<double>(pct));
    return text;
}

void nicScanErrorTriple(const std::string& text, int32_t& count, int32_t& delta, float& pct)
{
    StringTokenizer words(text, " \t\r\n\f");
    unsigned n = words.getTokenCount();
    int c, d;
    float p;
    if (n < 1 || !nicParseInt(words.getToken(0), c))
        return;
    count = c;
    if (n < 2 || !nicParseInt(words.getToken(1), d))
        return;
    delta = d;
    if (n < 3 || !nicParseDecimal(words.getToken(2), p))
        return;
    pct = p;
}

NICParameters::NICParameters(bool clear) : _error(0), _clear(clear), _pnic_parm_info(nullptr)
{
    updateInterfaces();
}

NICParameters::~NICParameters()
{
    if (!_clear)
        return;
    try {
        clearInterfaces();
    } catch (...) {
        // a destructor must not throw; the block stays as it is
    }
}

bool NICParameters::checkSEM()
{
    if (!_nic_parm_sem || _nic_parm_sem->getOperationStatus() == 0)
        return true;
    log(LOG_WARNING, "SEM mechanism failed (NICParameter::checkSEM()). Check if the qxnictrapd daemon is running.\n");
    _nic_parm_sem->setOperationStatus(0);
    return false;
}

bool NICParameters::checkSHM()
{
    if (!_nic_parm_shm || _nic_parm_shm->getOperationStatus() == 0)
        return true;
    log(LOG_WARNING, "SHM mechanism failed (NICParameter::checkSHM()). Check if the qxnictrapd daemon is running.\n");
    _nic_parm_shm->setOperationStatus(0);
    return false;
}

// Takes the semaphore, then attaches. A failure gives back exactly what was
// taken, so the block is never touched without the lock.
bool NICParameters::lock()
{
    _pnic_parm_info = nullptr;
    if (!_nic_parm_sem || !_nic_parm_shm)
        return false;
    _nic_parm_sem->lock();
    bool taken = _nic_parm_sem->getOperationStatus() == 0;
    bool attached = false;
    if (taken) {
        _nic_parm_shm->attach();
        attached = _nic_parm_shm->getBuffer() != nullptr;
    }
    if (!taken || !attached) {
        if (attached)
            _nic_parm_shm->detach();
        if (taken)
            _nic_parm_sem->unlock();
        if (checkSEM())
            checkSHM();
        return false;
    }
    _pnic_parm_info = static_cast<NICParametersInfo*>(_nic_parm_shm->getBuffer());
    return true;
}

bool NICParameters::unlock()
{
    _pnic_parm_info = nullptr;
    if (!_nic_parm_sem || !_nic_parm_shm)
        return false;
    _nic_parm_shm->detach();
    _nic_parm_sem->unlock();
    bool ok = checkSEM();
    return checkSHM() && ok;
}

NICParameters& NICParameters::updateInterfaces()
{
    _error = 0;
    _pnic_parm_info = nullptr;
    _nic_parm_shm.reset(new SharedMemory(blockSize, 0600));
    _nic_parm_sem.reset(new Semaphore(1, 0600, false));

    std::vector<std::string> names;
    if (nicScanInterfaces(names) != 0) {
        _error = -1;
        return *this;
    }
    for (const std::string& name : names) {
        NICParametersInfo entry;
        memset(&entry, 0, sizeof entry);
        memcpy(entry._interface, name.data(),
               name.size() < sizeof entry._interface ? name.size() : sizeof entry._interface - 1);
        _data.push_back(entry);
    }
    if (!lock())
        return *this;
    loadFile();
    unlock();
    return *this;
}

namespace {

// The five values of the file as storeFile writes them: TrapPollTime,
// TrapProcTime, TxError, RxError, UtilCount.
void fileTexts(const NICParametersInfo& b, std::string (&text)[5])
{
    char buffer[64];
    snprintf(buffer, sizeof buffer, "%d", b._parm_sampling);
    text[0] = buffer;
    snprintf(buffer, sizeof buffer, "%d", b._parm_processing);
    text[1] = buffer;
    text[2] = nicFormatErrorTriple(b._tx_error_count, b._tx_error_delta, b._tx_error_pct);
    text[3] = nicFormatErrorTriple(b._rx_error_count, b._rx_error_delta, b._rx_error_pct);
    snprintf(buffer, sizeof buffer, "%u", b._utilization_count);
    text[4] = buffer;
}

}   // namespace

// Under the semaphore: the file wins over the block.
void NICParameters::loadFile()
{
    NicCfgLock fileLock(false);
    if (!fileLock.held())
        return;
    NICParametersInfo* b = _pnic_parm_info;
    int v;
    // A period below one would make the daemon spin: such a value is ignored.
    std::string texts[5];
    std::string text = texts[0] = nicCfgRead("PollTime", "TrapPollTime");
    b->_parm_sampling = nicParseInt(text, v) && v >= 1 ? v : 5;
    text = texts[1] = nicCfgRead("PollTime", "TrapProcTime");
    b->_parm_processing = nicParseInt(text, v) && v >= 1 ? v : 1;

    text = texts[2] = nicCfgRead("Threshold", "TxError");
    nicScanErrorTriple(text.empty() ? "0 0 0.0" : text, b->_tx_error_count, b->_tx_error_delta, b->_tx_error_pct);
    text = texts[3] = nicCfgRead("Threshold", "RxError");
    nicScanErrorTriple(text.empty() ? "0 0 0.0" : text, b->_rx_error_count, b->_rx_error_delta, b->_rx_error_pct);

    // Written as unsigned; an older writer's "%d" of a large value reads the same 32 bits.
    text = texts[4] = nicCfgRead("Utilization", "UtilCount");
    uint32_t u;
    if (nicParseUnsigned32(text, u))
        b->_utilization_count = u;
    else if (nicParseInt(text, v))
        b->_utilization_count = static_cast<uint32_t>(v);
    else
        b->_utilization_count = 0;
    // Only a file that already holds each value as storeFile writes it may
    // be spared the write-back; defaults and other spellings are written out.
    std::string written[5];
    fileTexts(*b, written);
    _loaded = *b;
    _loadedValid = true;
    for (int i = 0; i < 5; ++i)
        _loadedValid = _loadedValid && texts[i] == written[i];
}

// The file's fields of the block, _parm_sampling up to _adapter_type, which
// lives only in the block.
bool NICParameters::fileFieldsChanged() const
{
    const size_t first = offsetof(NICParametersInfo, _parm_sampling);
    const size_t end = offsetof(NICParametersInfo, _adapter_type);
    return !_loadedValid || memcmp(reinterpret_cast<const char*>(_pnic_parm_info) + first,
                                   reinterpret_cast<const char*>(&_loaded) + first, end - first) != 0;
}

// Under the semaphore. Keys that already hold their value are not rewritten.
bool NICParameters::storeFile()
{
    // A block nobody changed since it was loaded from a file that already
    // held its values has nothing to write back.
    if (!fileFieldsChanged())
        return true;
    NicCfgLock fileLock(true);
    if (!fileLock.held())
        return false;
    const NICParametersInfo* b = _pnic_parm_info;
    std::string text[5];
    fileTexts(*b, text);
    bool ok = true;
    ok = nicCfgWrite("PollTime", "TrapPollTime", text[0]) && ok;
    ok = nicCfgWrite("PollTime", "TrapProcTime", text[1]) && ok;
    ok = nicCfgWrite("Threshold", "TxError", text[2]) && ok;
    ok = nicCfgWrite("Threshold", "RxError", text[3]) && ok;
    ok = nicCfgWrite("Utilization", "UtilCount", text[4]) && ok;
    if (ok) {
        _loaded = *b;
        _loadedValid = true;
    }
    return ok;
}

NICParameters& NICParameters::clearInterfaces()
{
    if (lock()) {
        if (!storeFile())
            log(LOG_WARNING, "Cannot write the NIC thresholds to %s\n", nicCfgPath().c_str());
        unlock();
    }
    _nic_parm_shm.reset();
    _nic_parm_sem.reset();
    _pnic_parm_info = nullptr;
    _data.clear();
    return *this;
}

std::string NICParameters::getInterfaceName(unsigned index)
{
    _error = nicCheckRange(0, getNICParametersCount(), index);
    if (_error != 0)
        return std::string();
    const char* name = _data[index]._interface;
    return std::string(name, strnlen(name, sizeof _data[index]._interface));
}

void NICParameters::getNICParametersInfo(unsigned index, NICParametersInfo& out)
{
    memset(&out, 0, sizeof out);
    _error = nicCheckRange(0, getNICParametersCount(), index);
    if (_error == 0)
        out = _data[index];
}

template <class T>
T NICParameters::readField(T NICParametersInfo::*field)
{
    if (!lock()) {
        _error = -1;
        return T();
    }
    T value = _pnic_parm_info->*field;
    if (!unlock()) {
        _error = -1;
        return T();
    }
    return value;
}

template <class T>
void NICParameters::writeField(T NICParametersInfo::*field, T value)
{
    if (!lock()) {
        _error = -1;
        return;
    }
    _pnic_parm_info->*field = value;
    if (!unlock())
        _error = -1;
}

int NICParameters::getSamplingThreshold()
{
    return readField(&NICParametersInfo::_parm_sampling);
}
int NICParameters::getProcessingThreshold()
{
    return readField(&NICParametersInfo::_parm_processing);
}
int NICParameters::getTxErrorCountThreshold()
{
    return readField(&NICParametersInfo::_tx_error_count);
}
int NICParameters::getTxErrorDeltaThreshold()
{
    return readField(&NICParametersInfo::_tx_error_delta);
}
float NICParameters::getTxErrorPctThreshold()
{
    return readField(&NICParametersInfo::_tx_error_pct);
}
int NICParameters::getRxErrorCountThreshold()
{
    return readField(&NICParametersInfo::_rx_error_count);
}
int NICParameters::getRxErrorDeltaThreshold()
{
    return readField(&NICParametersInfo::_rx_error_delta);
}
float NICParameters::getRxErrorPctThreshold()
{
    return readField(&NICParametersInfo::_rx_error_pct);
}
unsigned NICParameters::getUtilizationCountThreshold()
{
    return readField(&NICParametersInfo::_utilization_count);
}
int NICParameters::getAdapterTypeThreshold()
{
    return readField(&NICParametersInfo::_adapter_type);
}

NICParameters& NICParameters::setSamplingThreshold(int v)
{
    writeField(&NICParametersInfo::_parm_sampling, v);
    return *this;
}
NICParameters& NICParameters::setProcessingThreshold(int v)
{
    writeField(&NICParametersInfo::_parm_processing, v);
    return *this;
}
NICParameters& NICParameters::setTxErrorCountThreshold(int v)
{
    writeField(&NICParametersInfo::_tx_error_count, v);
    return *this;
}
NICParameters& NICParameters::setTxErrorDeltaThreshold(int v)
{
    writeField(&NICParametersInfo::_tx_error_delta, v);
    return *this;
}
NICParameters& NICParameters::setTxErrorPctThreshold(float v)
{
    writeField(&NICParametersInfo::_tx_error_pct, v);
    return *this;
}
NICParameters& NICParameters::setRxErrorCountThreshold(int v)
{
    writeField(&NICParametersInfo::_rx_error_count, v);
    return *this;
}
NICParameters& NICParameters::setRxErrorDeltaThreshold(int v)
{
    writeField(&NICParametersInfo::_rx_error_delta, v);
    return *this;
}
NICParameters& NICParameters::setRxErrorPctThreshold(float v)
{
    writeField(&NICParametersInfo::_rx_error_pct, v);
    return *this;
}
NICParameters& NICParameters::setUtilizationCountThreshold(unsigned v)
{
    writeField(&NICParametersInfo::_utilization_count, static_cast<uint32_t>(v));
    return *this;
}
NICParameters& NICParameters::setAdapterTypeThreshold(int v)
{
    writeField(&NICParametersInfo::_adapter_type, v);
    return *this;
}

int NICParameters::liveErrorCount(unsigned index, bool transmit)
{
    _error = nicCheckRange(0, getNICParametersCount(), index);
    if (_error != 0)
        return -1;
    unsigned value = 0;
    std::string name = getInterfaceName(index);
    _error = transmit ? qxnic::_getTxErrorCount(name, value) : qxnic::_getRxErrorCount(name, value);
    if (_error != 0)
        return -1;
    int count = static_cast<int>(value);
    if (transmit)
        _data[index]._tx_error_count = count;
    else
        _data[index]._rx_error_count = count;
    return count;
}

int NICParameters::getTxErrorCount(unsigned index)
{
    return liveErrorCount(index, true);
}
int NICParameters::getRxErrorCount(unsigned index)
{
    return liveErrorCount(index, false);
}

int NICParameters::errorDelta(unsigned index, bool transmit)
{
    if (index >= getNICParametersCount()) {
        _error = -1;
        return 0;
    }
    uint32_t baseline = 0;
    std::string key = std::string(transmit ? txBaselinePrefix : rxBaselinePrefix) + getInterfaceName(index);
    if (!nicReadBaseline(key, baseline)) {
        _error = -1;
        return 0;
    }
    int count = liveErrorCount(index, transmit);
    if (_error != 0) {
        _error = -1;
        return 0;
    }
    // Counters wrap at 2^32: the difference is taken in the same arithmetic.
    return static_cast<int>(static_cast<uint32_t>(count) - baseline);
}

int NICParameters::getTxErrorDelta(unsigned index)
{
    return errorDelta(index, true);
}
int NICParameters::getRxErrorDelta(unsigned index)
{
    return errorDelta(index, false);
}

float NICParameters::errorPct(unsigned index, bool transmit)
{
    int count = liveErrorCount(index, transmit);
    bool countOk = _error == 0;
    int before = _error;
    _error = 0;
    int threshold = transmit ? getTxErrorCountThreshold() : getRxErrorCountThreshold();
    bool thresholdOk = _error == 0;
    _error = before;
    if (!countOk || !thresholdOk || threshold == 0) {
        _error = -1;
        return 0.0f;
    }
    return static_cast<float>(static_cast<uint32_t>(count)) * 100.0f / static_cast<float>(threshold);
}

float NICParameters::getTxErrorPct(unsigned index)
{
    return errorPct(index, true);
}
float NICParameters::getRxErrorPct(unsigned index)
{
    return errorPct(index, false);
}

unsigned NICParameters::getUtilizationCount(unsigned index)
{
    if (index >= getNICParametersCount()) {
        _error = -1;
        return 0;
    }
    std::string name = getInterfaceName(index);
    unsigned tx = 0, rx = 0;
    _error = qxnic::_getTotalTxPackets(name, tx);
    if (_error != 0)
        return 0;
    _error = qxnic::_getTotalRxPackets(name, rx);
    if (_error != 0)
        return 0;
    return static_cast<uint32_t>(tx + rx);
}

// Each test reads its threshold; off returns false without touching the
// interface. A failed read never makes a test true.
bool NICParameters::isTxErrorCountBeyondThreshold(unsigned index)
{
    if (getTxErrorCountThreshold() <= 0)
        return false;
    int value = getTxErrorCount(index);
    bool beyond = value >= getTxErrorCountThreshold();
    if (_error != 0)
        _error = -1;
    return beyond && _error == 0;
}

bool NICParameters::isRxErrorCountBeyondThreshold(unsigned index)
{
    if (getRxErrorCountThreshold() <= 0)
        return false;
    int value = getRxErrorCount(index);
    bool beyond = value >= getRxErrorCountThreshold();
    if (_error != 0)
        _error = -1;
    return beyond && _error == 0;
}

bool NICParameters::isTxErrorDeltaBeyondThreshold(unsigned index)
{
    if (getTxErrorDeltaThreshold() <= 0)
        return false;
    int value = getTxErrorDelta(index);
    bool beyond = value >= getTxErrorDeltaThreshold();
    if (_error != 0)
        _error = -1;
    return beyond && _error == 0;
}

bool NICParameters::isRxErrorDeltaBeyondThreshold(unsigned index)
{
    if (getRxErrorDeltaThreshold() <= 0)
        return false;
    int value = getRxErrorDelta(index);
    bool beyond = value >= getRxErrorDeltaThreshold();
    if (_error != 0)
        _error = -1;
    return beyond && _error == 0;
}

bool NICParameters::isTxErrorPctBeyondThreshold(unsigned index)
{
    if (!(getTxErrorPctThreshold() > 0.0f))
        return false;
    float value = getTxErrorPct(index);
    bool beyond = value >= getTxErrorPctThreshold();
    if (_error != 0)
        _error = -1;
    return beyond && _error == 0;
}

bool NICParameters::isRxErrorPctBeyondThreshold(unsigned index)
{
    if (!(getRxErrorPctThreshold() > 0.0f))
        return false;
    float value = getRxErrorPct(index);
    bool beyond = value >= getRxErrorPctThreshold();
    if (_error != 0)
        _error = -1;
    return beyond && _error == 0;
}

bool NICParameters::isUtilizationCountBeyondThreshold(unsigned index)
{
    if (getUtilizationCountThreshold() == 0)
        return false;
    unsigned value = getUtilizationCount(index);
    bool beyond = value >= getUtilizationCountThreshold();
    if (_error != 0)
        _error = -1;
    return beyond && _error == 0;
}

bool NICParameters::isAdapterTypeBeyondThreshold(unsigned index)
{
    int value = getAdapterType(index);
    int before = _error;
    _error = 0;
    int threshold = getAdapterTypeThreshold();
    bool ok = _error == 0;
    _error = ok ? before : -1;
    return ok && value != threshold;
}

bool NICParameters::advanceErrorBaselines()
{
    struct Reading {
        std::string name;
        bool txOk, rxOk;
        unsigned tx, rx;
    };
    std::vector<Reading> readings;
    for (unsigned i = 0; i < getNICParametersCount(); ++i) {
        Reading r;
        r.name = getInterfaceName(i);
        r.txOk = qxnic::_getTxErrorCount(r.name, r.tx) == 0;
        r.rxOk = qxnic::_getRxErrorCount(r.name, r.rx) == 0;
        readings.push_back(r);
    }
    NicCfgLock fileLock(true);
    if (!fileLock.held()) {
        _error = -1;
        return false;
    }
    bool ok = true;
    char text[80];
    for (const Reading& r : readings) {
        if (r.txOk) {
            snprintf(text, sizeof text, "%u", r.tx);
            ok = nicCfgWrite("Utilization", txBaselinePrefix + r.name, text) && ok;
        }
        if (r.rxOk) {
            snprintf(text, sizeof text, "%u", r.rx);
            ok = nicCfgWrite("Utilization", rxBaselinePrefix + r.name, text) && ok;
        }
    }
    if (!ok)
        _error = -1;
    return ok;
}
