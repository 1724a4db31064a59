/*
 * Turns each cage command into an exchange with the cage service over one datagram client that the
 * whole agent shares. A failed exchange becomes a plain result: 0 for an integer, false for a
 * boolean or text, -1 for the raw records. An integer 0 can therefore also mean silence; the pair
 * request and the optional flag of the boolean helper tell the two apart.
 */
#include "cageclient.h"

#include "qxpaths.h"

#include <cstdint>

CCageClient g_oClient;

CCageClient::CCageClient() : m_oClient(kCageSocket, "qxcagagt")
{
}

int CCageClient::Int(int32_t code)
{
    int32_t value = 0;
    return m_oClient.RequestInt(code, {}, &value) ? value : 0;
}

int CCageClient::Int(int32_t code, int nArgument)
{
    int32_t value = 0;
    return m_oClient.RequestInt(code, {static_cast<int32_t>(nArgument)}, &value) ? value : 0;
}

bool CCageClient::GetDriveCountAnd(int32_t nCode, int nIndex, int* pnCount, int* pnValue)
{
    int32_t replies[2] = {0, 0};
    bool answered = m_oClient.RequestInts({{CAGE_GET_DRIVE_COUNT, {}}, {nCode, {static_cast<int32_t>(nIndex)}}}, replies);
    *pnCount = replies[0];
    *pnValue = replies[1];
    return answered;
}

bool CCageClient::Bool(int32_t code, CServiceClient::Arguments args, bool* pfAnswered)
{
    // Room for more than the one byte, so that a longer reply shows.
    unsigned char reply[4] = {0, 0, 0, 0};
    int length = sizeof reply;
    // A reply of another length counts as no answer, so a four-byte integer 1 is not taken for
    // true.
    bool answered = m_oClient.Request(code, args, reply, &length) && length == 1;
    if (pfAnswered != nullptr)
        *pfAnswered = answered;
    return answered && reply[0] == 1;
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
