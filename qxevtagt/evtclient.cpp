#include "evtclient.h"

#include "qxevtapi.h"
#include "qxpaths.h"

#include <cstdint>
#include <cstring>

namespace {

const char* const COLLECTOR_SOCKET = kCollectorSocket;

// How often a wait for a row looks whether the row is still in the log.
const int ROW_WATCH_MS = 10;

// The collector's command codes.
enum { GET_COUNT = 1, GET_DATE = 2, GET_DESCRIPTION = 3, GET_TRAPID = 4, GET_VARBIND1 = 5 };

}   // namespace

CEventLogClient g_oClient;

CEventLogClient::CEventLogClient() : m_oClient(COLLECTOR_SOCKET, "qxevtagt") {}

bool CEventLogClient::RowRequest(int code, int nIndex, char* szValue, int* pcbValue)
{
    if (szValue == nullptr || pcbValue == nullptr || nIndex < 0)
        return false;
    // The collector answers nothing for a row it cannot read, and a clear of
    // the log takes rows away under a walk: a row that is not in the log is
    // not asked for, and the wait ends once the record asked about has left
    // its row (record ids never come back after a clear), instead of holding
    // snmpd for the whole time-out. A get-next that meets a cleared log goes
    // over every row it counted at its start, so each must fail at once.
    EvtStruct asked;
    if (QXEL_ReadEventLogEntry(nIndex, &asked) != 0)
        return false;
    m_oClient.SetStillWanted(
        [&] {
            EvtStruct now;
            return QXEL_ReadEventLogEntry(nIndex, &now) == 0 &&
                   memcmp(&now.selEntry, &asked.selEntry, sizeof now.selEntry) == 0;
        },
        ROW_WATCH_MS);
    bool answered = m_oClient.Request(code, {nIndex}, szValue, pcbValue);
    m_oClient.SetStillWanted(nullptr, 0);
    return answered;
}

int CEventLogClient::GetCount()
{
    int32_t count = 0;
    return m_oClient.RequestInt(GET_COUNT, {}, &count) ? count : 0;
}

bool CEventLogClient::GetDate(int nIndex, char* szValue, int* pcbValue)
{
    return RowRequest(GET_DATE, nIndex, szValue, pcbValue);
}

bool CEventLogClient::GetDescription(int nIndex, char* szValue, int* pcbValue)
{
    return RowRequest(GET_DESCRIPTION, nIndex, szValue, pcbValue);
}

bool CEventLogClient::GetTrapId(int nIndex, char* szValue, int* pcbValue)
{
    return RowRequest(GET_TRAPID, nIndex, szValue, pcbValue);
}

bool CEventLogClient::GetVarbind(int nVarbind, int nIndex, char* szValue, int* pcbValue)
{
    if (nVarbind < 1 || nVarbind > 8)
        return false;
    // Varbind 1 is code 5 and varbind 8 is code 12.
    return RowRequest(GET_VARBIND1 + nVarbind - 1, nIndex, szValue, pcbValue);
}
