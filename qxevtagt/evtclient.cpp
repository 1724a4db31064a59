/*
 * Turns each column of an event log row into a request to the collector. The public getters pick a
 * command code and go through RowRequest(), which sends code and row with m_oClient; GetCount()
 * needs no row and calls m_oClient directly.
 */
#include "evtclient.h"

#include "qxpaths.h"

#include <cstdint>

namespace {

const char* const COLLECTOR_SOCKET = kCollectorSocket;

// The collector's command codes.
enum { GET_COUNT = 1, GET_DATE = 2, GET_DESCRIPTION = 3, GET_TRAPID = 4, GET_VARBIND1 = 5 };

} // namespace

CEventLogClient g_oClient;

CEventLogClient::CEventLogClient() : m_oClient(COLLECTOR_SOCKET, "qxevtagt")
{
}

bool CEventLogClient::RowRequest(int code, int nIndex, char* szValue, int* pcbValue)
{
    // Refuses a negative row or a missing buffer without sending anything.
    if (szValue == nullptr || pcbValue == nullptr || nIndex < 0)
        return false;
    return m_oClient.Request(code, {nIndex}, szValue, pcbValue);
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
