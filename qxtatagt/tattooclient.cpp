/*
 * Turns each tattoo service command into a request through m_oClient and folds failure into a
 * plain result: Int gives 0, Bool and Text give false. GetDriveCountAnd and GetDriveCountAndText
 * send the disk count and one cell's command together, so that their caller waits once.
 */
#include "tattooclient.h"

#include "qxpaths.h"

#include <cstdint>

CTattooClient g_oClient;

CTattooClient::CTattooClient() : m_oClient(kTattooSocket, "qxtatagt")
{
}

int CTattooClient::Int(int32_t code)
{
    int32_t value = 0;
    return m_oClient.RequestInt(code, {}, &value) ? value : 0;
}

int CTattooClient::Int(int32_t code, int nArgument)
{
    int32_t value = 0;
    return m_oClient.RequestInt(code, {static_cast<int32_t>(nArgument)}, &value) ? value : 0;
}

bool CTattooClient::Bool(int32_t code, int nArgument, bool* pfAnswered)
{
    // Room for more than the one byte, so that a longer reply shows.
    unsigned char reply[4] = {0, 0, 0, 0};
    int length = sizeof reply;
    // Exactly one byte counts as an answer; a reply of two bytes gives false here and in
    // *pfAnswered, even if its first byte is 1.
    bool answered = m_oClient.Request(code, {static_cast<int32_t>(nArgument)}, reply, &length) && length == 1;
    if (pfAnswered != nullptr)
        *pfAnswered = answered;
    return answered && reply[0] == 1;
}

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
