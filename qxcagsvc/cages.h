// The cage table of the service: cages and bays as the disk library reports
// them, the drive numbering over them, the bay power lights and the
// activity-light flashing settings.
#ifndef QX_CAGSVC_CAGES_H
#define QX_CAGSVC_CAGES_H

#include "qxhddapi.h"

#include <atomic>

typedef struct {
    int nLevel;    // power-light level last set successfully
    int nStatus;   // result of the last power-light call
} DriveLedInfoType;

class CCages {
public:
    CCages();
    ~CCages();
    CCages(const CCages&) = delete;
    CCages& operator=(const CCages&) = delete;

    int GetCount() const { return m_nCount; }
    int GetInfoSize() const { return m_nCount * static_cast<int>(sizeof(CageInfoType)); }
    const CageInfoType* GetInfo() const { return m_psCages; }
    int GetStatus() const { return m_nStatus; }
    int GetDriveCount() const;

    int GetDriveIndex(int nIndex) const;
    int GetDriveI2cAddr(int nIndex) const;
    int GetDriveScsiId(int nIndex) const;
    int GetDrivePresent(int nIndex) const;
    int GetDriveLedState(int nIndex) const;
    int GetDriveLedSetStatus(int nIndex) const;
    bool SetDriveLedState(int nIndex, int nLevel);

    int GetFlashAdapterType() const { return m_nAdapterType; }
    bool SetFlashAdapterType(int n)
    {
        m_nAdapterType = n;
        return true;
    }
    int GetFlashAdapterNum() const { return m_nAdapterNum; }
    bool SetFlashAdapterNum(int n)
    {
        m_nAdapterNum = n;
        return true;
    }
    int GetFlashChannelNum() const { return m_nChannelNum; }
    bool SetFlashChannelNum(int n)
    {
        m_nChannelNum = n;
        return true;
    }
    int GetFlashTargetId() const { return m_nTargetId; }
    bool SetFlashTargetId(int n)
    {
        m_nTargetId = n;
        return true;
    }
    bool SetFlashCount(int nCount);
    bool SetFlashOneCount(int nCount);
    int GetFlashStatus() const { return m_nFlashStatus.load(); }
    int GetDriveReadiness();

    void Refresh();

    static void FlashCallback(unsigned long dwError);

private:
    const BayInfoType* GetBay(int nIndex) const;
    const CageInfoType* GetCage(int nIndex, int* pnBay = nullptr) const;
    bool FlashStarted(ErrorType result, Index passes);

    CageInfoType* m_psCages;
    int m_nCount;
    int m_nStatus;
    DriveLedInfoType* m_psDriveLed;
    int m_nAdapterType;
    int m_nAdapterNum;
    int m_nChannelNum;
    // Written by the request loop at a start and by the flash worker at its end.
    static std::atomic<int> m_nFlashStatus;
    int m_nTargetId;
};

#endif
