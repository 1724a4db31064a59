/*
 * Checks an update request, hands the downloaded image to the disk library and tracks the outcome.
 * SetUpdate only starts the work; the library reports the end through the static FirmwareCallback,
 * which stores the result and clears the updating flag. Until then the image buffer must stay in
 * place.
 */
#include "firmware.h"

#include "qxhddapi.h"
#include "sha256.h"
#include "xlog.h"

#include <chrono>
#include <thread>

std::atomic<int> CFirmware::m_nStatus{0};
std::atomic<bool> CFirmware::m_fUpdating{false};
CFirmware* CFirmware::m_pThis = nullptr;

CFirmware::CFirmware()
{
    m_pThis = this;
    m_nStatus = 0;
    SetFirmwareCallback(FirmwareCallback);
}

CFirmware::~CFirmware()
{
    SetFirmwareCallback(nullptr);
    m_pThis = nullptr;
}

bool CFirmware::SetUpdate(int nKey, int nAdapterType, int nAdapterNum, int nChannelNum, int nTargetId,
                          CDownload& oDownload)
{
    if (nKey != KEY) {
        m_nStatus = 1;
        return false;
    }
    // A successful download leaves status 0 and size 2. Status alone is not enough, because it is
    // also 0 before the first download.
    if (oDownload.IsBusy() || oDownload.GetStatus() != 0 || oDownload.GetSize() != 2) {
        m_nStatus = 2;
        return false;
    }
    if (oDownload.GetImage() == nullptr || oDownload.GetImageSize() == 0) {
        m_nStatus = 3;
        return false;
    }
    // One update at a time: the running one still reads the image.
    if (m_fUpdating) {
        m_nStatus = static_cast<int>(ERR_WORKER_BUSY);
        return false;
    }
    sdType image;
    image.pb = const_cast<uint8_t*>(oDownload.GetImage());
    image.cb = oDownload.GetImageSize();
    LogPrint(LOG_NOTICE, "Firmware update of adapter %d:%d channel %d target %d: %u bytes, SHA-256 %s",
             nAdapterType & 0xff, nAdapterNum & 0xff, nChannelNum & 0xff, nTargetId & 0xff, image.cb,
             Sha256Hex(image.pb, image.cb).c_str());
    // Status and flag are set before the start, since the worker may report before the call
    // returns. If the start fails, both are put right below.
    m_nStatus = STATUS_IN_PROGRESS;
    m_fUpdating = true;
    ErrorType result =
        UpdateDriveFWImage(nAdapterType & 0xff, nAdapterNum & 0xff, nChannelNum & 0xff, nTargetId & 0xff, image);
    if (result != 0) {
        m_fUpdating = false;
        m_nStatus = static_cast<int>(result);
        return false;
    }
    return true;
}

bool CFirmware::WaitIdle(int nMilliseconds) const
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMilliseconds);
    while (m_fUpdating.load()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void CFirmware::FirmwareCallback(unsigned long nError)
{
    // The result is stored before the flag drops, so a caller that sees WaitIdle return true reads
    // the final status.
    m_nStatus = static_cast<int>(nError);
    m_fUpdating = false;
}
