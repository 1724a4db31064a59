// The cage agent's side of the cage service protocol: one call per command
// over the suite's datagram client (replies only from the service's socket,
// stale ones drained before each command, every wait bounded).
#ifndef QX_CAGECLIENT_H
#define QX_CAGECLIENT_H

#include "cagecmd.h"
#include "dgramclient.h"

#include <string>

class CCageClient {
public:
    CCageClient();

    // int32 replies; 0 when the service cannot be reached or does not answer.
    int GetCageCount() { return m_oClient.AnswerInt(CAGE_GET_CAGE_COUNT); }
    int GetCageInfoSize() { return m_oClient.AnswerInt(CAGE_GET_CAGE_INFO_SIZE); }
    int GetCageStatus() { return m_oClient.AnswerInt(CAGE_GET_CAGE_STATUS); }
    int GetDriveCount() { return m_oClient.AnswerInt(CAGE_GET_DRIVE_COUNT); }
    int GetDriveI2cAddr(int nIndex) { return m_oClient.AnswerInt(CAGE_GET_DRIVE_I2C_ADDR, {nIndex}); }
    int GetDriveScsiId(int nIndex) { return m_oClient.AnswerInt(CAGE_GET_DRIVE_SCSI_ID, {nIndex}); }
    int GetDriveLedState(int nIndex) { return m_oClient.AnswerInt(CAGE_GET_DRIVE_LED_STATE, {nIndex}); }
    int GetDriveLedSetStatus(int nIndex) { return m_oClient.AnswerInt(CAGE_GET_DRIVE_LED_SET_STATUS, {nIndex}); }
    int GetDrivePresent(int nIndex) { return m_oClient.AnswerInt(CAGE_GET_DRIVE_PRESENT, {nIndex}); }
    int GetFlashAdapterType() { return m_oClient.AnswerInt(CAGE_GET_FLASH_ADAPTER_TYPE); }
    int GetFlashAdapterNum() { return m_oClient.AnswerInt(CAGE_GET_FLASH_ADAPTER_NUM); }
    int GetFlashChannelNum() { return m_oClient.AnswerInt(CAGE_GET_FLASH_CHANNEL_NUM); }
    int GetFlashStatus() { return m_oClient.AnswerInt(CAGE_GET_FLASH_STATUS); }
    int GetFlashTargetId() { return m_oClient.AnswerInt(CAGE_GET_FLASH_TARGET_ID); }
    int GetDriveReadiness() { return m_oClient.AnswerInt(CAGE_GET_DRIVE_READINESS); }
    int GetWwwSize() { return m_oClient.AnswerInt(CAGE_GET_WWW_SIZE); }
    int GetWwwStatus() { return m_oClient.AnswerInt(CAGE_GET_WWW_STATUS); }
    int GetFwStatus() { return m_oClient.AnswerInt(CAGE_GET_FW_STATUS); }

    // The drive count and the answer of one drive command (nCode) for drive
    // nIndex, both in one wait; false, both 0, when they did not come.
    bool GetDriveCountAnd(int32_t nCode, int nIndex, int* pnCount, int* pnValue);

    // Boolean replies; false also when the service does not answer.
    bool SetDriveLedState(int nIndex, int nLevel)
    {
        return m_oClient.AnswerBool(CAGE_SET_DRIVE_LED_STATE, {nIndex, nLevel});
    }
    bool SetFlashAdapterType(int n) { return m_oClient.AnswerBool(CAGE_SET_FLASH_ADAPTER_TYPE, {n}); }
    bool SetFlashAdapterNum(int n) { return m_oClient.AnswerBool(CAGE_SET_FLASH_ADAPTER_NUM, {n}); }
    bool SetFlashChannelNum(int n) { return m_oClient.AnswerBool(CAGE_SET_FLASH_CHANNEL_NUM, {n}); }
    bool SetFlashCount(int nCount) { return m_oClient.AnswerBool(CAGE_SET_FLASH_COUNT, {nCount}); }
    bool SetFlashTargetId(int n) { return m_oClient.AnswerBool(CAGE_SET_FLASH_TARGET_ID, {n}); }
    bool SetFlashOneCount(int nCount) { return m_oClient.AnswerBool(CAGE_SET_FLASH_ONE_COUNT, {nCount}); }
    bool SetFwUpdate(int nKey) { return m_oClient.AnswerBool(CAGE_SET_FW_UPDATE, {nKey}); }
    // The service refuses a URL while a download or a firmware update runs:
    // its reply is read, so a refused URL is never reported as stored.
    // *pfAnswered tells a refusal from a service that did not answer.
    bool SetWwwUrl(const char* szUrl, bool* pfAnswered = nullptr)
    {
        return m_oClient.AnswerBool(CAGE_SET_WWW_URL, {szUrl}, pfAnswered);
    }
    bool SetWwwProxy(const char* szProxy) { return m_oClient.AnswerBool(CAGE_SET_WWW_PROXY, {szProxy}); }

    // The raw cage records into pbBuffer (cbBuffer bytes); the bytes received,
    // -1 when no reply came.
    int GetCageInfo(void* pbBuffer, int cbBuffer);
    // Text replies into szText (cbText bytes); false when no reply came.
    bool GetWwwUrl(char* szText, int cbText) { return Text(CAGE_GET_WWW_URL, szText, cbText); }
    bool GetWwwProxy(char* szText, int cbText) { return Text(CAGE_GET_WWW_PROXY, szText, cbText); }

    void SetTimeout(int nTimeout) { m_oClient.SetTimeout(nTimeout); }
    void Close() { m_oClient.Close(); }

private:
    bool Text(int32_t code, char* szText, int cbText);

    CServiceClient m_oClient;
};

// The agent's one client.
extern CCageClient g_oClient;

#endif
