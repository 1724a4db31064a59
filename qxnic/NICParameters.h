// The monitoring thresholds shared by the agent and the NIC trap daemon: a
// 168-byte block in System V shared memory, guarded by one semaphore, and
// kept across daemon restarts in "/usr/qxserver/etc/vznicagt.cfg".
#ifndef QX_NICPARAMETERS_H
#define QX_NICPARAMETERS_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class SharedMemory;
class Semaphore;

// The shared block, and also one entry per interface in NICParameters' list.
// Native byte order; no header or padding: both programs run on one host.
struct NICParametersInfo {
    char _interface[128];
    int32_t _parm_sampling;     // seconds between the daemon's samples
    int32_t _parm_processing;   // minutes between threshold checks
    int32_t _tx_error_count;
    int32_t _tx_error_delta;
    float _tx_error_pct;
    int32_t _rx_error_count;
    int32_t _rx_error_delta;
    float _rx_error_pct;
    uint32_t _utilization_count;   // transmitted plus received packets
    int32_t _adapter_type;         // lives only in the block
};

static_assert(sizeof(float) == 4, "the block holds IEEE single floats");
static_assert(sizeof(NICParametersInfo) == 168, "the shared block is 168 bytes");
static_assert(offsetof(NICParametersInfo, _parm_sampling) == 128, "block layout");
static_assert(offsetof(NICParametersInfo, _parm_processing) == 132, "block layout");
static_assert(offsetof(NICParametersInfo, _tx_error_count) == 136, "block layout");
static_assert(offsetof(NICParametersInfo, _tx_error_delta) == 140, "block layout");
static_assert(offsetof(NICParametersInfo, _tx_error_pct) == 144, "block layout");
static_assert(offsetof(NICParametersInfo, _rx_error_count) == 148, "block layout");
static_assert(offsetof(NICParametersInfo, _rx_error_delta) == 152, "block layout");
static_assert(offsetof(NICParametersInfo, _rx_error_pct) == 156, "block layout");
static_assert(offsetof(NICParametersInfo, _utilization_count) == 160, "block layout");
static_assert(offsetof(NICParametersInfo, _adapter_type) == 164, "block layout");

class NICParameters {
public:
    // clear: the destructor writes the block back to the file (the agent).
    explicit NICParameters(bool clear);
    ~NICParameters();
    NICParameters(const NICParameters&) = delete;
    NICParameters& operator=(const NICParameters&) = delete;

    // Attach and load the file into the block; store and release. The two
    // always alternate, starting with the constructor's updateInterfaces.
    NICParameters& updateInterfaces();
    NICParameters& clearInterfaces();

    int getOperationStatus() const { return _error; }
    void setOperationStatus(int status) { _error = status; }

    unsigned getNICParametersCount() const { return static_cast<unsigned>(_data.size()); }
    std::string getInterfaceName(unsigned index);
    void getNICParametersInfo(unsigned index, NICParametersInfo& out);

    // Threshold accessors on the block, each under the lock. A failed lock
    // sets the status to -1 (getters then answer 0); success leaves it.
    int getSamplingThreshold();
    int getProcessingThreshold();
    int getTxErrorCountThreshold();
    int getTxErrorDeltaThreshold();
    float getTxErrorPctThreshold();
    int getRxErrorCountThreshold();
    int getRxErrorDeltaThreshold();
    float getRxErrorPctThreshold();
    unsigned getUtilizationCountThreshold();
    int getAdapterTypeThreshold();
    NICParameters& setSamplingThreshold(int value);
    NICParameters& setProcessingThreshold(int value);
    NICParameters& setTxErrorCountThreshold(int value);
    NICParameters& setTxErrorDeltaThreshold(int value);
    NICParameters& setTxErrorPctThreshold(float value);
    NICParameters& setRxErrorCountThreshold(int value);
    NICParameters& setRxErrorDeltaThreshold(int value);
    NICParameters& setRxErrorPctThreshold(float value);
    NICParameters& setUtilizationCountThreshold(unsigned value);
    NICParameters& setAdapterTypeThreshold(int value);

    // Live values of interface `index`.
    int getTxErrorCount(unsigned index);
    int getRxErrorCount(unsigned index);
    int getTxErrorDelta(unsigned index);   // live count - baseline, modulo 2^32
    int getRxErrorDelta(unsigned index);
    float getTxErrorPct(unsigned index);   // live count as % of the count threshold
    float getRxErrorPct(unsigned index);
    unsigned getUtilizationCount(unsigned index);
    int getAdapterType(unsigned index)
    {
        (void)index;
        return 0;
    }

    bool isTxErrorCountBeyondThreshold(unsigned index);
    bool isTxErrorDeltaBeyondThreshold(unsigned index);
    bool isTxErrorPctBeyondThreshold(unsigned index);
    bool isRxErrorCountBeyondThreshold(unsigned index);
    bool isRxErrorDeltaBeyondThreshold(unsigned index);
    bool isRxErrorPctBeyondThreshold(unsigned index);
    bool isUtilizationCountBeyondThreshold(unsigned index);
    bool isAdapterTypeBeyondThreshold(unsigned index);

    // Moves the error delta baselines ("TxErrorCount/<if>", "RxErrorCount/<if>")
    // to the current counts. The trap daemon calls it after its delta tests;
    // nothing else moves them, so reading a threshold has no side effect. An
    // interface whose count cannot be read keeps its old baselines. Returns
    // false (status -1) when some baseline could not be written.
    bool advanceErrorBaselines();

private:
    bool lock();
    bool unlock();
    bool checkSHM();
    bool checkSEM();

    template <class T>
    T readField(T NICParametersInfo::*field);
    template <class T>
    void writeField(T NICParametersInfo::*field, T value);
    int liveErrorCount(unsigned index, bool transmit);
    int errorDelta(unsigned index, bool transmit);
    float errorPct(unsigned index, bool transmit);
    void loadFile();
    bool storeFile();
    bool fileFieldsChanged() const;

    std::vector<NICParametersInfo> _data;
    int _error;
    bool _clear;
    NICParametersInfo* _pnic_parm_info;
    // The stored fields as this process last loaded them from the file.
    NICParametersInfo _loaded;
    bool _loadedValid = false;
    std::unique_ptr<SharedMemory> _nic_parm_shm;
    std::unique_ptr<Semaphore> _nic_parm_sem;
};

// "%d %d %-1.2f" of a count, delta and percentage triple ("10 2 1.50").
std::string nicFormatErrorTriple(int count, int delta, float pct);
// Scans "count delta pct" into the three fields; a field the text does not
// supply, or supplies out of range, keeps its value, and so do the later ones.
void nicScanErrorTriple(const std::string& text, int32_t& count, int32_t& delta, float& pct);

#endif
