// The tattoo service's inventory: the SCSI adapters and disks as the disk
// library reports them, a was-located mark per disk, and the rebuild.
//
// Requests are served from the published tables while a rebuild queries the
// hardware on a thread of its own; the rebuild swaps in its finished tables
// under the one lock. Only one rebuild runs at a time: a request that comes
// while one runs makes it build once more when it is done, and the status
// reads 0 only once the tables of the last request are in place.
#ifndef QX_TATTOO_H
#define QX_TATTOO_H

#include "qxhddapi.h"

#include <atomic>
#include <pthread.h>

class CTattoo {
public:
    // A second instance ends the process (status 1).
    CTattoo();
    ~CTattoo();
    CTattoo(const CTattoo&) = delete;
    CTattoo& operator=(const CTattoo&) = delete;

    static int GetAdapterCount() { return m_nAdapterCount.load(); }
    static int GetAdapterPort(int nIndex);
    static bool GetAdapterName(int nIndex, char* szValue, int* pcbValue);
    static bool GetAdapterMfg(int nIndex, char* szValue, int* pcbValue);
    static bool GetAdapterVersion(int nIndex, char* szValue, int* pcbValue);
    static int GetAdapterClass(int nIndex);

    static int GetDriveCount() { return m_nDriveCount.load(); }
    static int GetDriveAdapter(int nIndex);
    static int GetDriveChannel(int nIndex);
    static int GetDriveTargetId(int nIndex);
    static bool GetDriveVersion(int nIndex, char* szValue, int* pcbValue);
    // The vendor's name (by the disk's vendor code), not a revision.
    static bool GetDriveProductRevision(int nIndex, char* szValue, int* pcbValue);
    static bool GetDriveDateCode(int nIndex, char* szValue, int* pcbValue);
    static bool GetDriveSerial(int nIndex, char* szValue, int* pcbValue);
    static bool GetDriveQXProductId(int nIndex, char* szValue, int* pcbValue);
    static int GetDriveLetters(int) { return 0; }
    static int GetDriveRaidLevel(int nIndex);
    static int GetDriveWasLocated(int nIndex);
    static bool SetDriveWasLocated(int nIndex);

    static int GetDriveRefresh() { return m_nDriveRefresh.load(); }
    // Asks for a rebuild: on this thread when fSync, else on a rebuild
    // thread (or, when one runs already, as one more pass of it). Always true.
    static bool SetDriveRefresh(int nValue, bool fSync);
    static int GetDriveRefreshStatus() { return m_nDriveRefreshStatus.load(); }

    // Waits at most nTimeoutMs for a running rebuild to end; true when none runs.
    static bool WaitRefreshIdle(int nTimeoutMs);

    // The name of a vendor code: "???" for 0, "Offline" outside 0..4.
    static const char* VendorName(int32_t nCode);

private:
    static void Lock();
    static void Unlock();
    static bool CheckAdapterIndex(int nIndex) { return nIndex >= 0 && nIndex < m_nAdapterCount.load(); }
    static bool CheckDriveIndex(int nIndex) { return nIndex >= 0 && nIndex < m_nDriveCount.load(); }
    static bool AdapterText(int nIndex, int nField, char* szValue, int* pcbValue);
    static bool DriveText(int nIndex, int nField, char* szValue, int* pcbValue);
    static void* DriveRefreshThread(void* pData);
    static void Rebuild();

    static std::atomic<int> m_nAdapterCount;
    static std::atomic<int> m_nDriveCount;
    static adapterInfo* m_pAdapters;
    static DriveConfigInfo* m_pDrives;
    static CTattoo* m_pThis;
    static std::atomic<int> m_nDriveRefresh;
    static std::atomic<int> m_nDriveRefreshStatus;
    // Guards the tables, their counts (written only under it) and the two
    // rebuild flags below.
    static pthread_mutex_t m_sDriveLock;
    static bool m_bRefreshRunning;
    static bool m_bRefreshAgain;
};

extern CTattoo g_oTattoo;

#endif
