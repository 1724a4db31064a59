#include "tattooclient.h"

#include "qxpaths.h"

#include <cstdint>

CTattooClient g_oClient;

CTattooClient::CTattooClient() : m_oClient(kTattooSocket, "qxtatagt") {}

bool CTattooClient::Text(int32_t code, int nIndex, char* szValue, int* pcbValue)
{
    int length = 0;
    // On failure *pcbValue still holds the buffer size from entry, so it is a text length only
    // after true.
    if (!m_oClient.RequestText(code, {static_cast<int32_t>(nIndex)}, szValue, *pcbValue, &length))
        return false;
    *pcbValue = length;
    return true;
}

bool CTattooClient::GetDriveCountAnd(int32_t nCode, int nIndex, int* pnCount, int* pnValue)
{
    // The replies come in the order of the requests: the count first, then the cell.
    int32_t replies[2] = {0, 0};
    bool answered =
        m_oClient.RequestInts({{TAT_GET_DRIVE_COUNT, {}}, {nCode, {static_cast<int32_t>(nIndex)}}}, replies);
    *pnCount = replies[0];
    *pnValue = replies[1];
    return answered;
}

bool CTattooClient::GetDriveCountAndText(int32_t nCode, int nIndex, int* pnCount, char* szValue, int* pcbValue)
{
    int32_t count = 0;
    int length = 0;
    bool answered = m_oClient.RequestIntAndText({TAT_GET_DRIVE_COUNT, {}}, nCode, {static_cast<int32_t>(nIndex)},
                                                &count, szValue, *pcbValue, &length);
    *pnCount = count;
    *pcbValue = length;
    return answered;
}
