#include "cages.h"

#include <cstdlib>
#include <cstring>

#include "download.h"

std::atomic<int> CCages::m_nFlashStatus{0};

namespace {

// The bays a record really holds, whatever its count says.
int BaysOf(const CageInfoType& cage)
{
    return cage.nBays > QX_CAGE_MAX_BAYS ? QX_CAGE_MAX_BAYS : cage.nBays;
}

}   // namespace

CCages::CCages()
    : m_psCages(nullptr), m_nCount(0), m_nStatus(0), m_psDriveLed(nullptr), m_nAdapterType(0), m_nAdapterNum(0),
      m_nChannelNum(0), m_nTargetId(0)
{
    SetActivityCallback(FlashCallback);
}

CCages::~CCages()
{
    free(m_psCages);
    free(m_psDriveLed);
}

int CCages::GetDriveCount() const
{
    int count = 0;
    for (int i = 0; i < m_nCount; ++i)
        count += BaysOf(m_psCages[i]);
    return count;
}

// Each cage takes as many numbers as it has bays, in table order from 0. With cages of 4 and 6
// bays, index 5 is not below 4, leaves 1 and lands in bay 1 of the second cage; index 10 runs off
// the end and gives null. *pnBay is written only on success.
const CageInfoType* CCages::GetCage(int nIndex, int* pnBay) const
{
    if (nIndex < 0)
        return nullptr;
    int rest = nIndex;
    for (int i = 0; i < m_nCount; ++i) {
        int bays = BaysOf(m_psCages[i]);
        if (rest < bays) {
            if (pnBay != nullptr)
                *pnBay = rest;
            return &m_psCages[i];
        }
        rest -= bays;
    }
    return nullptr;
}

const BayInfoType* CCages::GetBay(int nIndex) const
{
    int bay = 0;
    const CageInfoType* cage = GetCage(nIndex, &bay);
    return cage == nullptr ? nullptr : &cage->rgBays[bay];
}

int CCages::GetDriveIndex(int nIndex) const
{
    return GetCage(nIndex) != nullptr ? nIndex : 0;
}

int CCages::GetDriveI2cAddr(int nIndex) const
{
    const CageInfoType* cage = GetCage(nIndex);
    return cage != nullptr ? cage->cageAddr : 0;
}

int CCages::GetDriveScsiId(int nIndex) const
{
    const BayInfoType* bay = GetBay(nIndex);
    return bay != nullptr ? bay->idTarget : 0;
}

int CCages::GetDrivePresent(int nIndex) const
{
    const BayInfoType* bay = GetBay(nIndex);
    return bay != nullptr ? bay->bPresent : 0;
}

int CCages::GetDriveLedState(int nIndex) const
{
    return GetCage(nIndex) != nullptr ? m_psDriveLed[nIndex].nLevel : 0;
}

int CCages::GetDriveLedSetStatus(int nIndex) const
{
    return GetCage(nIndex) != nullptr ? m_psDriveLed[nIndex].nStatus : 0;
}

bool CCages::SetDriveLedState(int nIndex, int nLevel)
{
    int bay = 0;
    const CageInfoType* cage = GetCage(nIndex, &bay);
    if (cage == nullptr)
        return false;
    ErrorType result = SFAdjustPowerLED(cage->rgBays[bay].idTarget, cage->cageAddr, static_cast<Index>(nLevel));
    // The result is kept on failure too, while the level changes only on success, so after a
    // failed call nLevel still holds the last accepted level.
    m_psDriveLed[nIndex].nStatus = static_cast<int>(result);
    if (result != 0)
        return false;
    m_psDriveLed[nIndex].nLevel = nLevel;
    return true;
}

// Zero passes start no worker (a running one is stopped and never reports):
// nothing would ever replace the in-progress status, so the call's own result
// stands.
bool CCages::FlashStarted(ErrorType result, Index passes)
{
    if (result != 0 || passes == 0)
        m_nFlashStatus = static_cast<int>(result);
    return result == 0;
}

bool CCages::SetFlashCount(int nCount)
{
    Index passes = static_cast<Index>(nCount);
    m_nFlashStatus = STATUS_IN_PROGRESS;
    return FlashStarted(
        FlashActivityLightAllDrives(m_nAdapterType & 0xff, m_nAdapterNum & 0xff, m_nChannelNum & 0xff, passes), passes);
}

bool CCages::SetFlashOneCount(int nCount)
{
    Index passes = static_cast<Index>(nCount);
    m_nFlashStatus = STATUS_IN_PROGRESS;
    return FlashStarted(FlashDriveActivityLight(m_nAdapterType & 0xff, m_nAdapterNum & 0xff, m_nChannelNum & 0xff,
                                                m_nTargetId & 0xff, passes),
                        passes);
}

// Runs the query on the calling thread and shares the flash status with the flash calls. The ::
// selects the library function instead of this member of the same name.
int CCages::GetDriveReadiness()
{
    Index level = 0;
    ErrorType result = ::GetDriveReadiness(m_nAdapterType & 0xff, m_nAdapterNum & 0xff, m_nChannelNum & 0xff,
                                           m_nTargetId & 0xff, &level);
    m_nFlashStatus = static_cast<int>(result);
    // A failed query answers level 0; the flash status holds the error.
    return result == 0 ? static_cast<int>(level) : 0;
}

void CCages::Refresh()
{
    if (m_psCages == nullptr) {
        m_psCages = static_cast<CageInfoType*>(calloc(QX_CAGES_MAX, sizeof(CageInfoType)));
        if (m_psCages == nullptr) {
            m_nStatus = static_cast<int>(ERR_NO_MEMORY);
            m_nCount = 0;
            return;
        }
    }
    memset(m_psCages, 0, QX_CAGES_MAX * sizeof(CageInfoType));
    int count = 0;
    m_nStatus = static_cast<int>(InitializeDiags(m_psCages, &count));
    if (m_nStatus != 0) {
        // A count of 0 hides the table: GetCage then matches no index, so neither the cleared
        // records nor an older light table is reached.
        m_nCount = 0;
        return;
    }
    // The array has room for QX_CAGES_MAX records and no more.
    m_nCount = count < 0 ? 0 : count > QX_CAGES_MAX ? QX_CAGES_MAX : count;
    free(m_psDriveLed);
    // GetDriveCount reads m_nCount, so the new count must be stored first. At least one entry is
    // requested because calloc of zero entries may return null, which would be taken for a lack of
    // memory.
    int drives = GetDriveCount();
    m_psDriveLed = static_cast<DriveLedInfoType*>(calloc(drives > 0 ? drives : 1, sizeof(DriveLedInfoType)));
    if (m_psDriveLed == nullptr) {
        m_nStatus = static_cast<int>(ERR_NO_MEMORY);
        m_nCount = 0;
    }
}

void CCages::FlashCallback(unsigned long dwError)
{
    m_nFlashStatus = static_cast<int>(dwError);
}
