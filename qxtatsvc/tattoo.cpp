/*
 * Keeps the published adapter and disk tables and replaces them as a whole. Readers check their
 * index and copy a value out under the drive lock, so no pointer into a table leaves this code. A
 * refresh request either starts a rebuild or marks the running one for another pass. The rebuild
 * queries the library into private tables without the lock, then swaps pointers, counts and state
 * in one locked step and frees the old tables.
 */
#include "tattoo.h"

#include "tattoocmd.h"
#include "xlog.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

std::atomic<int> CTattoo::m_nAdapterCount{0};
std::atomic<int> CTattoo::m_nDriveCount{0};
adapterInfo* CTattoo::m_pAdapters = nullptr;
DriveConfigInfo* CTattoo::m_pDrives = nullptr;
CTattoo* CTattoo::m_pThis = nullptr;
std::atomic<int> CTattoo::m_nDriveRefresh{0};
std::atomic<int> CTattoo::m_nDriveRefreshStatus{0};
pthread_mutex_t CTattoo::m_sDriveLock = PTHREAD_MUTEX_INITIALIZER;
bool CTattoo::m_bRefreshRunning = false;
bool CTattoo::m_bRefreshAgain = false;

CTattoo g_oTattoo;

namespace {

// Signalled (under the drive lock) when a rebuild thread has nothing left
// to do; its waits are measured on the monotonic clock.
pthread_cond_t* RefreshDone()
{
    // Initialised on first use, which the language makes thread-safe for a local static. The
    // attribute is needed because a default condition variable measures its timeouts on the
    // realtime clock, while WaitRefreshIdle computes a monotonic deadline.
    static pthread_cond_t* cond = [] {
        static pthread_cond_t c;
        pthread_condattr_t attr;
        pthread_condattr_init(&attr);
        pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
        pthread_cond_init(&c, &attr);
        pthread_condattr_destroy(&attr);
        return &c;
    }();
    return cond;
}

// Field selectors for AdapterText and DriveText, whose default branches serve the last entry of
// each list.
enum { ADAPTER_NAME, ADAPTER_MFG, ADAPTER_VERSION };
enum { DRIVE_VERSION, DRIVE_VENDOR, DRIVE_DATE_CODE, DRIVE_SERIAL, DRIVE_PRODUCT_ID };

// A fixed field as a text: at most its width (a full field has no
// terminator) and never more than the buffer holds with the terminator.
// The count is the text's length plus the terminator.
bool CopyText(const char* pField, size_t cbField, char* szValue, int* pcbValue)
{
    if (szValue == nullptr || pcbValue == nullptr || *pcbValue < 1)
        return false;
    size_t n = strnlen(pField, cbField);
    // One byte is kept for the terminator. With a buffer of 4 and the field "QX-9100", room is 3,
    // "QX-" is copied and the count returned is 4; a cut text still counts as success.
    size_t room = static_cast<size_t>(*pcbValue) - 1;
    if (n > room)
        n = room;
    memcpy(szValue, pField, n);
    szValue[n] = '\0';
    *pcbValue = static_cast<int>(n) + 1;
    return true;
}

const uint32_t kUnfilledPort = 0xFFFFFFFFu;

// Compares the whole record, so a single nonzero byte makes it count as filled.
bool IsEmpty(const DriveConfigInfo& r)
{
    static const DriveConfigInfo zero = {};
    return memcmp(&r, &zero, sizeof r) == 0;
}

}   // namespace

CTattoo::CTattoo()
{
    if (m_pThis != nullptr) {
        fputs("This class must be instantiated only once!!!\n", stderr);
        exit(1);
    }
    m_pThis = this;
}

CTattoo::~CTattoo() {}

void CTattoo::Lock()
{
    if (pthread_mutex_lock(&m_sDriveLock) != 0)
        LogPrint(LOG_CRIT, "pthread_mutex_lock() failed");
}

void CTattoo::Unlock()
{
    if (pthread_mutex_unlock(&m_sDriveLock) != 0)
        LogPrint(LOG_CRIT, "pthread_mutex_unlock() failed");
}

const char* CTattoo::VendorName(int32_t nCode)
{
    // Indexed by the vendor code, so the order is fixed: 2 gives "Seagate", while 7 or -1 never
    // reaches the table.
    static const char* const names[] = {"???", "Quantum", "Seagate", "IBM", "Fujitsu"};
    if (nCode < 0 || nCode > 4)
        return "Offline";
    return names[nCode];
}

int CTattoo::GetAdapterPort(int nIndex)
{
    Lock();
    // The index is checked under the lock because count and table change together there; checked
    // earlier, it could point past the end of a smaller table swapped in since. An index out of
    // range reads as 0, which the caller can't tell from a real port 0. The other numeric getters
    // work the same way.
    int n = CheckAdapterIndex(nIndex) ? static_cast<int>(m_pAdapters[nIndex].nPort) : 0;
    Unlock();
    return n;
}

int CTattoo::GetAdapterClass(int nIndex)
{
    Lock();
    int n = CheckAdapterIndex(nIndex) ? static_cast<int>(m_pAdapters[nIndex].nClass) : 0;
    Unlock();
    return n;
}

// False means an index out of range or a buffer that CopyText refuses; in both cases the caller's
// buffer and count are left as they were.
bool CTattoo::AdapterText(int nIndex, int nField, char* szValue, int* pcbValue)
{
    Lock();
    bool ok = false;
    if (CheckAdapterIndex(nIndex)) {
        const adapterInfo& a = m_pAdapters[nIndex];
        switch (nField) {
        case ADAPTER_NAME:
            ok = CopyText(a.pName, sizeof a.pName, szValue, pcbValue);
            break;
        case ADAPTER_MFG:
            ok = CopyText(a.pMfg, sizeof a.pMfg, szValue, pcbValue);
            break;
        default:
            ok = CopyText(a.pDriverVersion, sizeof a.pDriverVersion, szValue, pcbValue);
            break;
        }
    }
    Unlock();
    return ok;
}

bool CTattoo::GetAdapterName(int nIndex, char* szValue, int* pcbValue)
{
    return AdapterText(nIndex, ADAPTER_NAME, szValue, pcbValue);
}

bool CTattoo::GetAdapterMfg(int nIndex, char* szValue, int* pcbValue)
{
    return AdapterText(nIndex, ADAPTER_MFG, szValue, pcbValue);
}

bool CTattoo::GetAdapterVersion(int nIndex, char* szValue, int* pcbValue)
{
    return AdapterText(nIndex, ADAPTER_VERSION, szValue, pcbValue);
}

int CTattoo::GetDriveAdapter(int nIndex)
{
    Lock();
    int n = CheckDriveIndex(nIndex) ? static_cast<int>(m_pDrives[nIndex].adapterID) : 0;
    Unlock();
    return n;
}

int CTattoo::GetDriveChannel(int nIndex)
{
    Lock();
    int n = CheckDriveIndex(nIndex) ? static_cast<int>(m_pDrives[nIndex].channelID) : 0;
    Unlock();
    return n;
}

int CTattoo::GetDriveTargetId(int nIndex)
{
    Lock();
    int n = CheckDriveIndex(nIndex) ? static_cast<int>(m_pDrives[nIndex].targetID) : 0;
    Unlock();
    return n;
}

int CTattoo::GetDriveRaidLevel(int nIndex)
{
    Lock();
    int n = CheckDriveIndex(nIndex) ? m_pDrives[nIndex].bRaidLevel : 0;
    Unlock();
    return n;
}

int CTattoo::GetDriveWasLocated(int nIndex)
{
    Lock();
    int n = CheckDriveIndex(nIndex) ? static_cast<int>(m_pDrives[nIndex].dwLocator) : 0;
    Unlock();
    return n;
}

// The mark is written into the published table only. The next rebuild replaces that table, and the
// mark with it, by what the library reports.
bool CTattoo::SetDriveWasLocated(int nIndex)
{
    Lock();
    bool ok = CheckDriveIndex(nIndex);
    if (ok)
        m_pDrives[nIndex].dwLocator = 1;
    Unlock();
    return ok;
}

bool CTattoo::DriveText(int nIndex, int nField, char* szValue, int* pcbValue)
{
    Lock();
    bool ok = false;
    if (CheckDriveIndex(nIndex)) {
        const DriveConfigInfo& d = m_pDrives[nIndex];
        switch (nField) {
        case DRIVE_VERSION:
            ok = CopyText(d.pProductRev, sizeof d.pProductRev, szValue, pcbValue);
            break;
        case DRIVE_VENDOR: {
            // The name is a terminated constant rather than a fixed field, so its own length
            // serves as the width.
            const char* name = VendorName(d.nVendorNameID);
            ok = CopyText(name, strlen(name), szValue, pcbValue);
            break;
        }
        case DRIVE_DATE_CODE:
            ok = CopyText(d.pDateCode, sizeof d.pDateCode, szValue, pcbValue);
            break;
        case DRIVE_SERIAL:
            ok = CopyText(d.pSerialNum, sizeof d.pSerialNum, szValue, pcbValue);
            break;
        default:
            ok = CopyText(d.pProductID, sizeof d.pProductID, szValue, pcbValue);
            break;
        }
    }
    Unlock();
    return ok;
}

bool CTattoo::GetDriveVersion(int nIndex, char* szValue, int* pcbValue)
{
    return DriveText(nIndex, DRIVE_VERSION, szValue, pcbValue);
}

bool CTattoo::GetDriveProductRevision(int nIndex, char* szValue, int* pcbValue)
{
    return DriveText(nIndex, DRIVE_VENDOR, szValue, pcbValue);
}

bool CTattoo::GetDriveDateCode(int nIndex, char* szValue, int* pcbValue)
{
    return DriveText(nIndex, DRIVE_DATE_CODE, szValue, pcbValue);
}

bool CTattoo::GetDriveSerial(int nIndex, char* szValue, int* pcbValue)
{
    return DriveText(nIndex, DRIVE_SERIAL, szValue, pcbValue);
}

bool CTattoo::GetDriveQXProductId(int nIndex, char* szValue, int* pcbValue)
{
    return DriveText(nIndex, DRIVE_PRODUCT_ID, szValue, pcbValue);
}

bool CTattoo::SetDriveRefresh(int nValue, bool fSync)
{
    Lock();
    // The value is only kept for GetDriveRefresh to return; it doesn't influence the rebuild. The
    // status is set under the same lock as the flags, so a caller that polls after this call can't
    // read a 0 left by an earlier rebuild.
    m_nDriveRefresh = nValue;
    m_nDriveRefreshStatus = STATUS_IN_PROGRESS;
    if (m_bRefreshRunning) {
        // The running rebuild may have read the hardware already: it builds
        // once more before it reports done.
        m_bRefreshAgain = true;
        Unlock();
        return true;
    }
    // Claimed before the lock is released, so that a second request arriving before the thread
    // starts joins this rebuild instead of starting its own.
    m_bRefreshRunning = true;
    Unlock();

    if (!fSync) {
        pthread_t thread;
        pthread_attr_t attr;
        int rc = pthread_attr_init(&attr);
        if (rc == 0) {
            // Nobody joins the thread; its end is learned through the running flag and the
            // condition variable.
            pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
            rc = pthread_create(&thread, &attr, DriveRefreshThread, nullptr);
            pthread_attr_destroy(&attr);
        }
        if (rc == 0)
            return true;
        // Without a thread the tables are rebuilt here: late, but never stale.
        LogPrint(LOG_WARNING, "Cannot start the rebuild thread (%d)", rc);
    }
    DriveRefreshThread(nullptr);
    return true;
}

void* CTattoo::DriveRefreshThread(void*)
{
    Rebuild();
    return nullptr;
}

// Expects the running flag to be set by the caller and clears it itself on the way out. A failed
// query or allocation isn't retried: the table concerned is published empty, with count 0, and the
// status still returns to 0.
void CTattoo::Rebuild()
{
    for (;;) {
        Lock();
        // Cleared before the hardware is read: a request made earlier is covered by this pass, and
        // one made later sets the flag again and gets another.
        m_bRefreshAgain = false;
        Unlock();

        Index nTargets = 0, nAdapters = 0;
        adapterInfo* pAdapters = nullptr;
        DriveConfigInfo* pDrives = nullptr;
        int nAdapterCount = 0, nDriveCount = 0;
        if (CountAdapterUnits(&nTargets, &nAdapters) == 0) {
            if (nAdapters > 0) {
                pAdapters = new (std::nothrow) adapterInfo[nAdapters]();
                if (pAdapters != nullptr) {
                    // Adapter i's record carries port i: a port no record
                    // can carry marks the ones left unfilled.
                    for (Index i = 0; i < nAdapters; ++i)
                        pAdapters[i].nPort = kUnfilledPort;
                }
                if (pAdapters != nullptr && GetAllAdapterInfo(pAdapters) == 0) {
                    // Adapters removed since the count leave the last records unfilled.
                    Index filled = 0;
                    // With three adapters counted and two left, the records carry ports 0, 1 and
                    // 0xFFFFFFFF, so the scan stops at 2.
                    while (filled < nAdapters && pAdapters[filled].nPort == filled)
                        ++filled;
                    nAdapterCount = static_cast<int>(filled);
                } else {
                    // A failed call may have filled part of the table: none is published.
                    delete[] pAdapters;
                    pAdapters = nullptr;
                }
            }
            if (pAdapters != nullptr && nTargets > 0) {
                pDrives = new (std::nothrow) DriveConfigInfo[nTargets]();
                if (pDrives != nullptr && GetAllDiskConfigInfo(pDrives, nTargets) == 0) {
                    // Disks pulled since the count leave zero records at the end.
                    Index filled = nTargets;
                    // Scans from the end, so only trailing records are cut: five counted and three
                    // filled gives 3, while a zero record between filled ones would stay.
                    while (filled > 0 && IsEmpty(pDrives[filled - 1]))
                        --filled;
                    nDriveCount = static_cast<int>(filled);
                } else {
                    delete[] pDrives;
                    pDrives = nullptr;
                }
            }
        }
        if (nDriveCount == 0) {
            delete[] pDrives;
            pDrives = nullptr;
        }

        Lock();
        adapterInfo* pOldAdapters = m_pAdapters;
        DriveConfigInfo* pOldDrives = m_pDrives;
        m_pAdapters = pAdapters;
        m_pDrives = pDrives;
        m_nAdapterCount = nAdapterCount;
        m_nDriveCount = nDriveCount;
        // Read in the same locked step that clears the running flag. With a gap between the two, a
        // request could set the flag on a rebuild that is about to return, and its pass would be
        // lost.
        bool again = m_bRefreshAgain;
        if (!again) {
            m_nDriveRefreshStatus = 0;
            m_bRefreshRunning = false;
            pthread_cond_broadcast(RefreshDone());
        }
        Unlock();
        // Readers use the tables only under the lock, so after the swap none can still hold the
        // old ones, and freeing them needn't keep readers waiting.
        delete[] pOldAdapters;
        delete[] pOldDrives;
        if (!again)
            return;
    }
}

bool CTattoo::WaitRefreshIdle(int nTimeoutMs)
{
    struct timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += nTimeoutMs / 1000;
    until.tv_nsec += static_cast<long>(nTimeoutMs % 1000) * 1000000L;
    // Nanoseconds must stay below one second. For 1500 ms from 10.7 s, the sums are 11 s and
    // 1200000000 ns, which become 12 s and 200000000 ns.
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    Lock();
    int rc = 0;
    // The deadline is absolute, so spurious wakeups don't lengthen the wait. The result goes by
    // the flag, not by rc: a rebuild that ends just as the time runs out still counts as idle.
    while (m_bRefreshRunning && rc != ETIMEDOUT)
        rc = pthread_cond_timedwait(RefreshDone(), &m_sDriveLock, &until);
    bool idle = !m_bRefreshRunning;
    Unlock();
    return idle;
}
