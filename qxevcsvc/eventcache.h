// The event collector's one-row cache: a row of the hardware event log with
// the texts the event specification file gives for it.
#ifndef QX_EVENTCACHE_H
#define QX_EVENTCACHE_H

#include "qxevtapi.h"

class CEventLogCache {
public:
    enum { TEXT_SIZE = 256, DATE_SIZE = 6, VARBINDS = 8 };

    CEventLogCache();

    // Makes row nIndex (0-based) the cached row. A row already cached is only
    // checked against the log (a clear and new records put another record
    // there); its texts are formatted again only when the record changed.
    bool FillRow(int nIndex);
    // Number of records of the log; 0 when the library fails.
    int GetCount();
    int GetIndex() const { return m_nIndex; }

    // Six date bytes (year - 1900, month 1..12, day, hour, minute, second).
    bool GetDate(int nIndex, char* szValue, int* pcbValue);
    // The text and its NUL; *pcbValue must be at least TEXT_SIZE.
    bool GetDescription(int nIndex, char* szValue, int* pcbValue);
    bool GetTrapId(int nIndex, char* szValue, int* pcbValue);
    // nVarbind 1..8.
    bool GetVarbind(int nVarbind, int nIndex, char* szValue, int* pcbValue);
    bool GetVarbind1(int nIndex, char* szValue, int* pcbValue) { return GetVarbind(1, nIndex, szValue, pcbValue); }
    bool GetVarbind2(int nIndex, char* szValue, int* pcbValue) { return GetVarbind(2, nIndex, szValue, pcbValue); }
    bool GetVarbind3(int nIndex, char* szValue, int* pcbValue) { return GetVarbind(3, nIndex, szValue, pcbValue); }
    bool GetVarbind4(int nIndex, char* szValue, int* pcbValue) { return GetVarbind(4, nIndex, szValue, pcbValue); }
    bool GetVarbind5(int nIndex, char* szValue, int* pcbValue) { return GetVarbind(5, nIndex, szValue, pcbValue); }
    bool GetVarbind6(int nIndex, char* szValue, int* pcbValue) { return GetVarbind(6, nIndex, szValue, pcbValue); }
    bool GetVarbind7(int nIndex, char* szValue, int* pcbValue) { return GetVarbind(7, nIndex, szValue, pcbValue); }
    bool GetVarbind8(int nIndex, char* szValue, int* pcbValue) { return GetVarbind(8, nIndex, szValue, pcbValue); }

private:
    bool GetText(int nIndex, const char* (CEventLogCache::*which)(int) const, int nArg, char* szValue, int* pcbValue);
    const char* Description(int) const { return m_szDescription; }
    const char* TrapId(int) const { return m_szTrapId; }
    const char* Varbind(int n) const { return m_szVarbind[n - 1]; }
    void Format(const EvtStruct& record);

    int m_nIndex;
    EvtStruct m_sEvent;    // converted to event message format 3
    EvtStruct m_sStored;   // as the log holds it, to notice a replaced row
    char m_szDate[DATE_SIZE];
    char m_szDescription[TEXT_SIZE];
    char m_szTrapId[TEXT_SIZE];
    char m_szVarbind[VARBINDS][TEXT_SIZE];
};

#endif
