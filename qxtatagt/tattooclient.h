// The tattoo agent's side of the tattoo service protocol: one call per
// command over the suite's datagram client (replies only from the service's
// socket, stale ones drained before each command, every wait bounded).
#ifndef QX_TATTOOCLIENT_H
#define QX_TATTOOCLIENT_H

#include "dgramclient.h"
#include "tattoocmd.h"

class CTattooClient {
public:
    CTattooClient();

    // int32 replies; 0 when the service cannot be reached or does not answer.
    int GetAdapterCount() { return m_oClient.AnswerInt(TAT_GET_ADAPTER_COUNT); }
    int GetAdapterPort(int nIndex) { return m_oClient.AnswerInt(TAT_GET_ADAPTER_PORT, {nIndex}); }
    int GetAdapterClass(int nIndex) { return m_oClient.AnswerInt(TAT_GET_ADAPTER_CLASS, {nIndex}); }
    int GetDriveCount() { return m_oClient.AnswerInt(TAT_GET_DRIVE_COUNT); }
    int GetDriveAdapter(int nIndex) { return m_oClient.AnswerInt(TAT_GET_DRIVE_ADAPTER, {nIndex}); }
    int GetDriveChannel(int nIndex) { return m_oClient.AnswerInt(TAT_GET_DRIVE_CHANNEL, {nIndex}); }
    int GetDriveTargetId(int nIndex) { return m_oClient.AnswerInt(TAT_GET_DRIVE_TARGET_ID, {nIndex}); }
    int GetDriveLetters(int nIndex) { return m_oClient.AnswerInt(TAT_GET_DRIVE_LETTERS, {nIndex}); }
    int GetDriveRaidLevel(int nIndex) { return m_oClient.AnswerInt(TAT_GET_DRIVE_RAID_LEVEL, {nIndex}); }
    int GetDriveWasLocated(int nIndex) { return m_oClient.AnswerInt(TAT_GET_DRIVE_WAS_LOCATED, {nIndex}); }
    int GetDriveRefresh() { return m_oClient.AnswerInt(TAT_GET_DRIVE_REFRESH); }
    int GetDriveRefreshStatus() { return m_oClient.AnswerInt(TAT_GET_DRIVE_REFRESH_STATUS); }

    // Boolean replies; *pfAnswered, when given, tells a refusal from a
    // service that did not answer.
    bool SetDriveWasLocated(int nIndex, bool* pfAnswered = nullptr)
    {
        return m_oClient.AnswerBool(TAT_SET_DRIVE_WAS_LOCATED, {nIndex}, pfAnswered);
    }
    bool SetDriveRefresh(int nValue) { return m_oClient.AnswerBool(TAT_SET_DRIVE_REFRESH, {nValue}, nullptr); }

    // Text replies into szValue (*pcbValue bytes on entry, the text's length
    // on return); false when no reply came. The text ends at its first zero
    // byte or at the reply's end.
    bool GetAdapterName(int n, char* sz, int* pcb) { return Text(TAT_GET_ADAPTER_NAME, n, sz, pcb); }
    bool GetAdapterMfg(int n, char* sz, int* pcb) { return Text(TAT_GET_ADAPTER_MFG, n, sz, pcb); }
    bool GetAdapterVersion(int n, char* sz, int* pcb) { return Text(TAT_GET_ADAPTER_VERSION, n, sz, pcb); }
    bool GetDriveVersion(int n, char* sz, int* pcb) { return Text(TAT_GET_DRIVE_VERSION, n, sz, pcb); }
    bool GetDriveProductRevision(int n, char* sz, int* pcb) { return Text(TAT_GET_DRIVE_PRODUCT_REVISION, n, sz, pcb); }
    bool GetDriveDateCode(int n, char* sz, int* pcb) { return Text(TAT_GET_DRIVE_DATE_CODE, n, sz, pcb); }
    bool GetDriveSerial(int n, char* sz, int* pcb) { return Text(TAT_GET_DRIVE_SERIAL, n, sz, pcb); }
    bool GetDriveQXProductId(int n, char* sz, int* pcb) { return Text(TAT_GET_DRIVE_QX_PRODUCT_ID, n, sz, pcb); }

    // The disk count and the answer of one disk command (nCode) for disk
    // nIndex, both in one wait: an int32 answer into *pnValue, or a text one
    // into szValue (*pcbValue bytes on entry, the text's length on return).
    // False, everything 0 or empty, when they did not come.
    bool GetDriveCountAnd(int32_t nCode, int nIndex, int* pnCount, int* pnValue);
    bool GetDriveCountAndText(int32_t nCode, int nIndex, int* pnCount, char* szValue, int* pcbValue);

    void SetTimeout(int nTimeout) { m_oClient.SetTimeout(nTimeout); }
    void Close() { m_oClient.Close(); }

private:
    bool Text(int32_t code, int nIndex, char* szValue, int* pcbValue);

    CServiceClient m_oClient;
};

// The agent's one client.
extern CTattooClient g_oClient;

#endif
