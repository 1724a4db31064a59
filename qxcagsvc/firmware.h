// The firmware update of one drive with the downloaded image.
#ifndef QX_CAGSVC_FIRMWARE_H
#define QX_CAGSVC_FIRMWARE_H

#include "download.h"

#include <atomic>

class CFirmware {
public:
    // The guard value an update request must carry.
    static const int KEY = 0x51584657;

    CFirmware();
    ~CFirmware();
    CFirmware(const CFirmware&) = delete;
    CFirmware& operator=(const CFirmware&) = delete;

    int GetStatus() const { return m_nStatus.load(); }
    // Starts the update of one drive with the image of a completed download.
    bool SetUpdate(int nKey, int nAdapterType, int nAdapterNum, int nChannelNum, int nTargetId, CDownload& oDownload);
    // An update was started and its worker has not reported yet: the image
    // belongs to it until then.
    bool IsUpdating() const { return m_fUpdating.load(); }
    // Waits up to nMilliseconds for a running update to report; true when none runs.
    bool WaitIdle(int nMilliseconds) const;

    static void FirmwareCallback(unsigned long nError);

private:
    static std::atomic<int> m_nStatus;
    static std::atomic<bool> m_fUpdating;
    static CFirmware* m_pThis;
};

#endif
