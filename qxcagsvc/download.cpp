#include "download.h"

#include "xlog.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <pthread.h>
#include <thread>

namespace {

const unsigned kImageLimit = 0x100000;
const unsigned kGrowth = 4096;

void CopyText(char* szDest, size_t cbDest, const char* szSource)
{
    size_t length = strnlen(szSource, cbDest - 1);
    memcpy(szDest, szSource, length);
    szDest[length] = '\0';
}

// *pcbOut is the room on entry and the full length with terminator on return, so "abc" gives 4
// however small the room is. The output is terminated only if the text is shorter than the room.
void GetText(const char* szStored, char* szOut, int* pcbOut)
{
    if (*pcbOut > 0) {
        size_t room = static_cast<size_t>(*pcbOut);
        memset(szOut, 0, room);
        strncpy(szOut, szStored, room);
    }
    *pcbOut = static_cast<int>(strlen(szStored)) + 1;
}

}   // namespace

CDownload* CDownload::m_pThis = nullptr;
// The transfer reads this array directly; it stays unchanged meanwhile because SetUrl refuses
// while busy.
char CDownload::m_szUrl[512];
char CDownload::m_szProxy[512];
char CDownload::m_szTransferProxy[512];
std::atomic<int> CDownload::m_nStatus{0};
// Does double duty: 1 is started, 2 completed, 3 failed, and a larger value is the number of bytes
// received so far.
std::atomic<int> CDownload::m_nSize{0};
std::atomic<bool> CDownload::m_fDownloading{false};
std::atomic<bool> CDownload::m_fThreadActive{false};
unsigned char* CDownload::m_pBuffer = nullptr;
unsigned CDownload::m_cbBuffer = 0;
unsigned CDownload::m_cbAllocated = 0;
long CDownload::m_nConnectTimeout = 30;
long CDownload::m_nLowSpeedTime = 60;

CDownload::CDownload()
{
    m_pThis = this;
    memset(m_szUrl, 0, sizeof m_szUrl);
    memset(m_szProxy, 0, sizeof m_szProxy);
}

CDownload::~CDownload()
{
    StopDownload();
    // The transfer notices within a second (libcurl reports progress at
    // least that often); its thread still uses the buffer until it ends.
    if (!WaitIdle(5000)) {
        LogPrint(LOG_WARNING, "Download still running at exit");
        return;
    }
    ReleaseBuffer();
    m_pThis = nullptr;
}

void CDownload::GetUrl(char* szUrl, int* pcbUrl)
{
    GetText(m_szUrl, szUrl, pcbUrl);
}

void CDownload::GetProxy(char* szProxy, int* pcbProxy)
{
    GetText(m_szProxy, szProxy, pcbProxy);
}

bool CDownload::SetUrl(const char* szUrl, bool fSync)
{
    if (IsBusy())
        return false;
    CopyText(m_szUrl, sizeof m_szUrl, szUrl);
    memcpy(m_szTransferProxy, m_szProxy, sizeof m_szTransferProxy);
    m_nStatus = STATUS_IN_PROGRESS;
    m_nSize = 1;
    // Both flags are raised before the thread exists, so a second SetUrl is refused even if the
    // new thread has not run yet. If the thread cannot be created, nobody else would clear them,
    // hence the reset below.
    m_fThreadActive = true;
    m_fDownloading = true;
    if (fSync) {
        StartDownload(nullptr);
        return m_nStatus == 0;
    }
    pthread_t thread;
    int error = pthread_create(&thread, nullptr, StartDownload, nullptr);
    if (error != 0) {
        m_nStatus = error;
        m_fDownloading = false;
        m_fThreadActive = false;
        return false;
    }
    pthread_detach(thread);
    return true;
}

bool CDownload::SetProxy(const char* szProxy)
{
    CopyText(m_szProxy, sizeof m_szProxy, szProxy);
    return true;
}

// Only asks for the stop; the thread may still use the buffer until WaitIdle returns true.
void CDownload::StopDownload()
{
    m_fDownloading = false;
}

bool CDownload::WaitIdle(int nMilliseconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMilliseconds);
    while (m_fThreadActive.load()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void CDownload::SetTimeouts(long nConnectSeconds, long nLowSpeedSeconds)
{
    m_nConnectTimeout = nConnectSeconds;
    m_nLowSpeedTime = nLowSpeedSeconds;
}

void* CDownload::StartDownload(void*)
{
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        m_nSize = 3;
        m_nStatus = 3;
        m_fDownloading = false;
        m_fThreadActive = false;
        return nullptr;
    }
    ReleaseBuffer();

    // Only web transfers: a URL from the network never reads local files or
    // talks other protocols, also not through a redirect.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // A redirect is not followed: its answer is no image, and the download fails.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // An empty proxy means a direct connection: the environment's proxy
    // variables are never used behind the manager's back.
    curl_easy_setopt(curl, CURLOPT_PROXY, m_szTransferProxy);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, m_nConnectTimeout);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, m_nLowSpeedTime);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, ProgressCallback);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteCallback);
    curl_easy_setopt(curl, CURLOPT_URL, m_szUrl);

    m_nStatus = STATUS_IN_PROGRESS;
    m_nSize = 1;
    CURLcode performed = curl_easy_perform(curl);
    long httpStatus = 0;
    if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &httpStatus) != CURLE_OK)
        httpStatus = 0;
    curl_easy_cleanup(curl);
    int result = CheckAnswer(performed, httpStatus);
    // A failed download keeps nothing: no part of a refused answer can be
    // taken for an image later.
    if (result != CURLE_OK)
        ReleaseBuffer();
    m_nSize = result == CURLE_OK ? 2 : 3;
    m_nStatus = result;
    m_fDownloading = false;
    m_fThreadActive = false;
    return nullptr;
}

int CDownload::CheckAnswer(int nResult, long nHttpStatus)
{
    // Only 200 carries a whole image: other 2xx answers have no body or only
    // a part of one (no range is ever asked for), 1xx and 3xx answers are
    // not the file at all. libcurl has refused 4xx and 5xx itself.
    if (nHttpStatus != 0 && nHttpStatus != 200) {
        LogPrint(LOG_ERR, "Firmware download failed: HTTP status %ld", nHttpStatus);
        return nResult == CURLE_OK ? CURLE_HTTP_RETURNED_ERROR : nResult;
    }
    if (nResult == CURLE_OK && m_cbBuffer == 0) {
        LogPrint(LOG_ERR, "Firmware download failed: HTTP status %ld with an empty body", nHttpStatus);
        return CURLE_GOT_NOTHING;
    }
    return nResult;
}

size_t CDownload::WriteCallback(char* pBuffer, size_t cbBuffer, size_t cbMember, void*)
{
    // The division tests the product against the limit without computing it, so the multiplication
    // below cannot overflow. Returning a count other than the one received makes libcurl abort the
    // transfer.
    if (cbMember != 0 && cbBuffer > kImageLimit / cbMember)
        return static_cast<size_t>(-1);
    size_t cbSize = cbBuffer * cbMember;
    if (!m_fDownloading || !ExtendBuffer(cbSize))
        return static_cast<size_t>(-1);
    memcpy(m_pBuffer + m_cbBuffer, pBuffer, cbSize);
    m_cbBuffer += static_cast<unsigned>(cbSize);
    return cbSize;
}

int CDownload::ProgressCallback(void*, long long, long long dlNow, long long, long long)
{
    if (!m_fDownloading)
        return 1;
    // 1 and 2 are states of their own; a transfer that has begun but holds
    // fewer bytes stays "started".
    if (dlNow > 2)
        m_nSize = dlNow > 0x7fffffff ? 0x7fffffff : static_cast<int>(dlNow);
    return 0;
}

bool CDownload::ExtendBuffer(size_t cbSize)
{
    size_t room = m_cbAllocated - m_cbBuffer;
    if (cbSize <= room)
        return true;
    // Rounds the missing bytes up to whole 4096-byte steps. With 4096 allocated, 4000 used and
    // 5000 arriving, the room is 96, 4904 bytes are missing, and the block grows by 8192 to 12288.
    size_t growth = (cbSize - room + kGrowth - 1) / kGrowth * kGrowth;
    if (m_cbAllocated + growth > kImageLimit)
        return false;
    void* grown = realloc(m_pBuffer, m_cbAllocated + growth);
    // A failed realloc leaves the old block valid, so m_pBuffer must not be overwritten before
    // this check.
    if (grown == nullptr)
        return false;
    m_pBuffer = static_cast<unsigned char*>(grown);
    m_cbAllocated += static_cast<unsigned>(growth);
    return true;
}

void CDownload::ReleaseBuffer()
{
    free(m_pBuffer);
    m_pBuffer = nullptr;
    m_cbBuffer = 0;
    m_cbAllocated = 0;
}
