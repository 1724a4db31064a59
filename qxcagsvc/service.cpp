#include "service.h"

#include "xlog.h"

#include <cstring>

namespace {

// The shapes of the table's commands: no argument, one or two int32
// arguments, or one text.
const CommandShape NONE = {true, 0, false};
const CommandShape ONE = {true, 1, false};
const CommandShape TWO = {true, 2, false};
const CommandShape TEXT = {true, 0, true};

// Answers of the table: a getter's int, a getter of one drive's int, a
// setter's success.
#define CAGE_INT(code, call)                                                                                           \
    {                                                                                                                  \
        code, NONE,                                                                                                    \
            [](CCageService& s, const ServiceRequest& r) { s.m_oRequests.ReplyInt(s.m_oCages.call(), r.sender); }      \
    }
#define CAGE_INT_OF(code, call)                                                                                        \
    {                                                                                                                  \
        code, ONE, [](CCageService& s, const ServiceRequest& r) {                                                      \
            s.m_oRequests.ReplyInt(s.m_oCages.call(r.ints[0]), r.sender);                                              \
        }                                                                                                              \
    }
#define CAGE_SET(code, call)                                                                                           \
    {                                                                                                                  \
        code, ONE, [](CCageService& s, const ServiceRequest& r) {                                                      \
            s.m_oRequests.ReplyBool(s.m_oCages.call(r.ints[0]), r.sender);                                             \
        }                                                                                                              \
    }

}   // namespace

const CCageService::CommandEntry CCageService::kCommands[] = {
    CAGE_INT(CAGE_GET_CAGE_COUNT, GetCount),
    CAGE_INT(CAGE_GET_CAGE_INFO_SIZE, GetInfoSize),
    {CAGE_GET_CAGE_INFO, NONE, [](CCageService& s, const ServiceRequest& r) { s.ReplyInfo(r.sender); }},
    CAGE_INT(CAGE_GET_CAGE_STATUS, GetStatus),
    CAGE_INT(CAGE_GET_DRIVE_COUNT, GetDriveCount),
    CAGE_INT_OF(CAGE_GET_DRIVE_INDEX, GetDriveIndex),
    CAGE_INT_OF(CAGE_GET_DRIVE_I2C_ADDR, GetDriveI2cAddr),
    CAGE_INT_OF(CAGE_GET_DRIVE_SCSI_ID, GetDriveScsiId),
    CAGE_INT_OF(CAGE_GET_DRIVE_LED_STATE, GetDriveLedState),
    {CAGE_SET_DRIVE_LED_STATE, TWO,
     [](CCageService& s, const ServiceRequest& r) {
         s.m_oRequests.ReplyBool(s.m_oCages.SetDriveLedState(r.ints[0], r.ints[1]), r.sender);
     }},
    CAGE_INT_OF(CAGE_GET_DRIVE_LED_SET_STATUS, GetDriveLedSetStatus),
    CAGE_INT_OF(CAGE_GET_DRIVE_PRESENT, GetDrivePresent),
    CAGE_INT(CAGE_GET_FLASH_ADAPTER_TYPE, GetFlashAdapterType),
    CAGE_SET(CAGE_SET_FLASH_ADAPTER_TYPE, SetFlashAdapterType),
    CAGE_INT(CAGE_GET_FLASH_ADAPTER_NUM, GetFlashAdapterNum),
    CAGE_SET(CAGE_SET_FLASH_ADAPTER_NUM, SetFlashAdapterNum),
    CAGE_INT(CAGE_GET_FLASH_CHANNEL_NUM, GetFlashChannelNum),
    CAGE_SET(CAGE_SET_FLASH_CHANNEL_NUM, SetFlashChannelNum),
    CAGE_SET(CAGE_SET_FLASH_COUNT, SetFlashCount),
    CAGE_INT(CAGE_GET_FLASH_STATUS, GetFlashStatus),
    CAGE_INT(CAGE_GET_FLASH_TARGET_ID, GetFlashTargetId),
    CAGE_SET(CAGE_SET_FLASH_TARGET_ID, SetFlashTargetId),
    CAGE_SET(CAGE_SET_FLASH_ONE_COUNT, SetFlashOneCount),
    CAGE_INT(CAGE_GET_DRIVE_READINESS, GetDriveReadiness),
    {CAGE_GET_WWW_URL, NONE, [](CCageService& s, const ServiceRequest& r) { s.ReplyDownloadText(r.code, r.sender); }},
    {CAGE_SET_WWW_URL, TEXT, [](CCageService& s, const ServiceRequest& r) { s.SetUrl(r.text, r.sender); }},
    {CAGE_GET_WWW_SIZE, NONE,
     [](CCageService& s, const ServiceRequest& r) { s.m_oRequests.ReplyInt(s.m_oDownload.GetSize(), r.sender); }},
    {CAGE_GET_WWW_STATUS, NONE,
     [](CCageService& s, const ServiceRequest& r) { s.m_oRequests.ReplyInt(s.m_oDownload.GetStatus(), r.sender); }},
    {CAGE_GET_WWW_PROXY, NONE, [](CCageService& s, const ServiceRequest& r) { s.ReplyDownloadText(r.code, r.sender); }},
    {CAGE_SET_WWW_PROXY, TEXT,
     [](CCageService& s, const ServiceRequest& r) {
         s.m_oRequests.ReplyBool(s.m_oDownload.SetProxy(r.text), r.sender);
     }},
    {CAGE_GET_FW_STATUS, NONE,
     [](CCageService& s, const ServiceRequest& r) { s.m_oRequests.ReplyInt(s.m_oFirmware.GetStatus(), r.sender); }},
    {CAGE_SET_FW_UPDATE, ONE, [](CCageService& s, const ServiceRequest& r) { s.SetUpdate(r.ints[0], r.sender); }},
};

CommandShape CCageService::ShapeOf(int32_t code)
{
    for (const CommandEntry& entry : kCommands)
        if (entry.code == code)
            return entry.shape;
    return CommandShape();
}

CCageService::CCageService(CEventLogSocket& socket, CCages& cages, CDownload& download, CFirmware& firmware)
    : CRequestService(socket, RequestRules{ShapeOf, CAGE_TEXT_MAX, false, "Command datagram of %d bytes dropped",
                                           "Argument of %d bytes for command %d dropped",
                                           "Text argument of %d bytes for command %d dropped"}),
      m_oCages(cages), m_oDownload(download), m_oFirmware(firmware), m_tLastRefresh(0)
{
    memset(m_pbSendBuffer, 0, sizeof m_pbSendBuffer);
}

// Does nothing until more than 30 seconds have passed since the last attempt, successful or not.
// m_tLastRefresh starts at 0, so the first call refreshes at once.
void CCageService::RefreshData()
{
    time_t now = time(nullptr);
    if (now - m_tLastRefresh > 30) {
        m_tLastRefresh = now;
        m_oCages.Refresh();
    }
}

// Every datagram that ends a request but a code of the wrong length keeps
// the cage table fresh.
void CCageService::Served(Assembled what)
{
    if (what != Assembled::BadCommandLength)
        RefreshData();
}

void CCageService::Run(const ServiceRequest& request)
{
    for (const CommandEntry& entry : kCommands) {
        if (entry.code == request.code) {
            entry.run(*this, request);
            return;
        }
    }
}

void CCageService::ReplyInfo(const std::string& sender)
{
    int size = m_oCages.GetInfoSize();
    if (size > CAGE_REPLY_MAX) {
        LogPrint(LOG_WARNING, "GetInfoSize() too large (%d)", size);
        size = CAGE_REPLY_MAX;
    }
    if (size > 0)
        memcpy(m_pbSendBuffer, m_oCages.GetInfo(), static_cast<size_t>(size));
    m_oRequests.Reply(m_pbSendBuffer, size, sender);
}

void CCageService::ReplyDownloadText(int32_t code, const std::string& sender)
{
    char* out = reinterpret_cast<char*>(m_pbSendBuffer);
    int cb = CAGE_TEXT_MAX;
    if (code == CAGE_GET_WWW_URL)
        m_oDownload.GetUrl(out, &cb);
    else
        m_oDownload.GetProxy(out, &cb);
    m_oRequests.Reply(out, cb, sender);
}

void CCageService::SetUrl(const char* text, const std::string& sender)
{
    // The running update still reads the image a new download would replace.
    if (m_oFirmware.IsUpdating()) {
        LogPrint(LOG_WARNING, "Download URL refused while a firmware update runs");
        m_oRequests.ReplyBool(false, sender);
    } else {
        m_oRequests.ReplyBool(m_oDownload.SetUrl(text, false), sender);
    }
}

void CCageService::SetUpdate(int32_t guard, const std::string& sender)
{
    CCages& c = m_oCages;
    m_oRequests.ReplyBool(m_oFirmware.SetUpdate(guard, c.GetFlashAdapterType(), c.GetFlashAdapterNum(),
                                                c.GetFlashChannelNum(), c.GetFlashTargetId(), m_oDownload),
                          sender);
}
