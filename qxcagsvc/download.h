// The firmware image download: one transfer at a time, on a detached thread,
// into a buffer of at most 1 MiB held in memory.
#ifndef QX_CAGSVC_DOWNLOAD_H
#define QX_CAGSVC_DOWNLOAD_H

#include <atomic>
#include <cstddef>

// What the flash, download and firmware statuses hold while their operation runs.
enum { STATUS_IN_PROGRESS = 99999999 };

class CDownload {
public:
    CDownload();
    // Stops a running transfer, waits for its thread (bounded) and releases the image.
    ~CDownload();
    CDownload(const CDownload&) = delete;
    CDownload& operator=(const CDownload&) = delete;

    // Copy the text into szUrl (*pcbUrl bytes, zero-filled) and set *pcbUrl
    // to the text's length plus one (the terminating zero byte).
    void GetUrl(char* szUrl, int* pcbUrl);
    void GetProxy(char* szProxy, int* pcbProxy);
    // Stores the URL and starts a download; false while one runs (nothing
    // changes then). fSync runs the transfer on the calling thread.
    bool SetUrl(const char* szUrl, bool fSync);
    // Stores the proxy for the next download (empty: none); always true.
    bool SetProxy(const char* szProxy);

    int GetSize() const { return m_nSize.load(); }
    int GetStatus() const { return m_nStatus.load(); }
    // The image of the last download; only stable while no transfer runs.
    const unsigned char* GetImage() const { return m_pBuffer; }
    unsigned GetImageSize() const { return m_cbBuffer; }
    // A transfer or its thread is still running.
    bool IsBusy() const { return m_fDownloading.load() || m_fThreadActive.load(); }

    // Ends a running transfer: its next write or progress report aborts it.
    static void StopDownload();
    // Waits up to nMilliseconds for the transfer thread to end; true when none runs.
    static bool WaitIdle(int nMilliseconds);

    // Connect time-out and low-speed time-out (a transfer slower than one
    // byte a second for that long fails), seconds.
    static void SetTimeouts(long nConnectSeconds, long nLowSpeedSeconds);

    static void* StartDownload(void* pArg);

private:
    // The transfer's result once the server's answer is judged: only a 200
    // answer with a body is an image.
    static int CheckAnswer(int nResult, long nHttpStatus);
    static size_t WriteCallback(char* pBuffer, size_t cbBuffer, size_t cbMember, void* pFile);
    static int ProgressCallback(void* pClient, long long dlTotal, long long dlNow, long long ulTotal, long long ulNow);
    static bool ExtendBuffer(size_t cbSize);
    static void ReleaseBuffer();

    static CDownload* m_pThis;
    static char m_szUrl[512];
    static char m_szProxy[512];
    // The proxy of the running transfer, taken when it starts, so that a
    // proxy set meanwhile only applies to the next one.
    static char m_szTransferProxy[512];
    static std::atomic<int> m_nStatus;
    static std::atomic<int> m_nSize;
    static std::atomic<bool> m_fDownloading;
    static std::atomic<bool> m_fThreadActive;
    static unsigned char* m_pBuffer;
    static unsigned m_cbBuffer;
    static unsigned m_cbAllocated;
    static long m_nConnectTimeout;
    static long m_nLowSpeedTime;
};

#endif
