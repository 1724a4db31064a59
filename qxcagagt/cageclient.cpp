#include "cageclient.h"

#include "qxpaths.h"

#include <cstdint>

CCageClient g_oClient;

CCageClient::CCageClient() : m_oClient(kCageSocket, "qxcagagt") {}

bool CCageClient::GetDriveCountAnd(int32_t nCode, int nIndex, int* pnCount, int* pnValue)
{
    int32_t replies[2] = {0, 0};
    bool answered =
        m_oClient.RequestInts({{CAGE_GET_DRIVE_COUNT, {}}, {nCode, {static_cast<int32_t>(nIndex)}}}, replies);
    *pnCount = replies[0];
    *pnValue = replies[1];
    return answered;
}

bool CCageClient::Text(int32_t code, char* szText, int cbText)
{
    return m_oClient.RequestText(code, {}, szText, cbText);
}

int CCageClient::GetCageInfo(void* pbBuffer, int cbBuffer)
{
    // Goes in as the room in the buffer and comes back as the bytes received.
    int length = cbBuffer;
    if (!m_oClient.Request(CAGE_GET_CAGE_INFO, {}, pbBuffer, &length))
        return -1;
    return length;
}
