/*
 * Assembles requests from single datagrams and answers them one at a time on the calling thread.
 * ServeOnce reads a datagram, and Handle either takes it as a new command or passes it to the
 * command its sender still has pending. Once the arguments are complete, Run calls the cage,
 * download or firmware object and sends the reply. Waiting commands are kept in m_vPending by
 * sender address, so requests from different sockets may interleave. Datagrams of a wrong length
 * are dropped without a reply.
 */
#include "service.h"

#include "pending.h"
#include "xlog.h"

#include <cerrno>
#include <cstring>

namespace {

// The int32 arguments of a command, and whether a text follows them.
struct Shape {
    int nInts;
    bool text;
};

// Must agree with Run: a command that reads ints or text there but falls to the default here would
// be run at once with null pointers.
Shape ShapeOf(int32_t code)
{
    switch (code) {
    case CAGE_GET_DRIVE_INDEX:
    case CAGE_GET_DRIVE_I2C_ADDR:
    case CAGE_GET_DRIVE_SCSI_ID:
    case CAGE_GET_DRIVE_LED_STATE:
    case CAGE_GET_DRIVE_LED_SET_STATUS:
    case CAGE_GET_DRIVE_PRESENT:
    case CAGE_SET_FLASH_ADAPTER_TYPE:
    case CAGE_SET_FLASH_ADAPTER_NUM:
    case CAGE_SET_FLASH_CHANNEL_NUM:
    case CAGE_SET_FLASH_COUNT:
    case CAGE_SET_FLASH_TARGET_ID:
    case CAGE_SET_FLASH_ONE_COUNT:
    case CAGE_SET_FW_UPDATE:
        return {1, false};
    case CAGE_SET_DRIVE_LED_STATE:
        return {2, false};
    case CAGE_SET_WWW_URL:
    case CAGE_SET_WWW_PROXY:
        return {0, true};
    default:
        return {0, false};
    }
}

}  // namespace

CCageService::CCageService(CEventLogSocket& socket, CCages& cages, CDownload& download, CFirmware& firmware)
    : m_oSocket(socket), m_oCages(cages), m_oDownload(download), m_oFirmware(firmware), m_tLastRefresh(0)
{
    memset(m_szTemp, 0, sizeof m_szTemp);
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

void CCageService::ServeOnce()
{
    // Room for one byte more than the longest argument, so that a longer
    // datagram shows its length.
    unsigned char buffer[CAGE_TEXT_MAX + 1];
    int length = sizeof buffer;
    struct sockaddr_un from;
    memset(&from, 0, sizeof from);
    int fromLength = sizeof from;
    if (!m_oSocket.Read(buffer, &length, reinterpret_cast<struct sockaddr*>(&from), &fromLength)) {
        // An unsuccessful read is also used to clear out waiting commands, so that they expire
        // without further traffic.
        Expire();
        return;
    }
    Handle(buffer, length, from, fromLength);
}

void CCageService::Expire()
{
    ExpirePending(m_vPending, m_oSocket.GetTimeout());
}

// A sender has at most one waiting command, because its next datagram always goes to that one. For
// example, the int32 datagrams 10, 5 and 2 from one socket set the power light of drive 5 to level
// 2: the first is the command, the others its arguments.
void CCageService::Handle(const void* data, int length, const struct sockaddr_un& from, int fromLength)
{
    // Comes before the search, so that a datagram arriving too late is not joined to an expired
    // command.
    Expire();
    std::string sender;
    if (!SenderOf(from, fromLength, sender))
        return;

    for (auto it = m_vPending.begin(); it != m_vPending.end(); ++it) {
        if (it->sender != sender)
            continue;
        // The entry is copied because erase invalidates the iterator, and Argument may append to
        // the same vector. A command still short of arguments is put back by Argument; otherwise
        // it is finished or abandoned.
        Pending pending = *it;
        m_vPending.erase(it);
        Argument(pending, data, length);
        return;
    }

    if (length != 4) {
        LogPrint(LOG_WARNING, "Command datagram of %d bytes dropped", length);
        return;
    }
    int32_t code;
    memcpy(&code, data, sizeof code);
    Command(code, sender);
}

void CCageService::Command(int32_t code, const std::string& sender)
{
    // The codes run without gaps from the first to the last, so two comparisons suffice. An
    // unknown code gets no reply, only a log entry.
    if (code < CAGE_GET_CAGE_COUNT || code > CAGE_SET_FW_UPDATE) {
        LogPrint(LOG_ERR, "Unknown command: %d", code);
        RefreshData();
        return;
    }
    Shape shape = ShapeOf(code);
    if (shape.nInts == 0 && !shape.text) {
        Run(code, nullptr, nullptr, sender);
        return;
    }
    // Keeps the list bounded by giving up the entry at the front, the one that was appended
    // longest ago.
    if (m_vPending.size() >= MAX_PENDING)
        m_vPending.erase(m_vPending.begin());
    Pending pending;
    pending.sender = sender;
    pending.code = code;
    pending.nInts = 0;
    pending.ints[0] = pending.ints[1] = 0;
    pending.since = std::chrono::steady_clock::now();
    m_vPending.push_back(pending);
}

void CCageService::Argument(Pending pending, const void* data, int length)
{
    Shape shape = ShapeOf(pending.code);
    if (shape.text) {
        // The upper limit leaves room for the terminator added below: m_szTemp must hold at least
        // CAGE_TEXT_MAX + 1 bytes.
        if (length < 1 || length > CAGE_TEXT_MAX) {
            LogPrint(LOG_WARNING, "Text argument of %d bytes for command %d dropped", length, pending.code);
            RefreshData();
            return;
        }
        // The text ends at its terminator or at the datagram's end.
        memcpy(m_szTemp, data, static_cast<size_t>(length));
        m_szTemp[length] = '\0';
        Run(pending.code, nullptr, m_szTemp, pending.sender);
        return;
    }
    // Handle has already removed the command from the list, so a bad argument abandons the whole
    // request and the sender must start again with the command.
    if (length != 4) {
        LogPrint(LOG_WARNING, "Argument of %d bytes for command %d dropped", length, pending.code);
        RefreshData();
        return;
    }
    // Values are copied in host byte order, and memcpy avoids any demand on the alignment of data.
    // nInts is 0 or 1 here, as a command with its full number of arguments is never put back.
    memcpy(&pending.ints[pending.nInts], data, 4);
    ++pending.nInts;
    if (pending.nInts < shape.nInts) {
        // The entry keeps its original start time; a further argument does not renew it.
        m_vPending.push_back(pending);
        return;
    }
    Run(pending.code, pending.ints, nullptr, pending.sender);
}

void CCageService::Run(int32_t code, const int32_t* ints, const char* text, const std::string& sender)
{
    CCages& c = m_oCages;
    switch (code) {
    case CAGE_GET_CAGE_COUNT: ReplyInt(c.GetCount(), sender); break;
    case CAGE_GET_CAGE_INFO_SIZE: ReplyInt(c.GetInfoSize(), sender); break;
    case CAGE_GET_CAGE_INFO: {
        int size = c.GetInfoSize();
        // An oversized table is cut at 4096 bytes, which can fall inside a record. The sender can
        // compare the reply with CAGE_GET_CAGE_INFO_SIZE, which reports the full size.
        if (size > CAGE_REPLY_MAX) {
            LogPrint(LOG_WARNING, "GetInfoSize() too large (%d)", size);
            size = CAGE_REPLY_MAX;
        }
        // With no cages the table pointer may be null, so nothing is copied and the reply is an
        // empty datagram.
        if (size > 0)
            memcpy(m_pbSendBuffer, c.GetInfo(), static_cast<size_t>(size));
        Reply(m_pbSendBuffer, size, sender);
        break;
    }
    case CAGE_GET_CAGE_STATUS: ReplyInt(c.GetStatus(), sender); break;
    case CAGE_GET_DRIVE_COUNT: ReplyInt(c.GetDriveCount(), sender); break;
    case CAGE_GET_DRIVE_INDEX: ReplyInt(c.GetDriveIndex(ints[0]), sender); break;
    case CAGE_GET_DRIVE_I2C_ADDR: ReplyInt(c.GetDriveI2cAddr(ints[0]), sender); break;
    case CAGE_GET_DRIVE_SCSI_ID: ReplyInt(c.GetDriveScsiId(ints[0]), sender); break;
    case CAGE_GET_DRIVE_LED_STATE: ReplyInt(c.GetDriveLedState(ints[0]), sender); break;
    case CAGE_SET_DRIVE_LED_STATE: ReplyBool(c.SetDriveLedState(ints[0], ints[1]), sender); break;
    case CAGE_GET_DRIVE_LED_SET_STATUS: ReplyInt(c.GetDriveLedSetStatus(ints[0]), sender); break;
    case CAGE_GET_DRIVE_PRESENT: ReplyInt(c.GetDrivePresent(ints[0]), sender); break;
    case CAGE_GET_FLASH_ADAPTER_TYPE: ReplyInt(c.GetFlashAdapterType(), sender); break;
    case CAGE_SET_FLASH_ADAPTER_TYPE: ReplyBool(c.SetFlashAdapterType(ints[0]), sender); break;
    case CAGE_GET_FLASH_ADAPTER_NUM: ReplyInt(c.GetFlashAdapterNum(), sender); break;
    case CAGE_SET_FLASH_ADAPTER_NUM: ReplyBool(c.SetFlashAdapterNum(ints[0]), sender); break;
    case CAGE_GET_FLASH_CHANNEL_NUM: ReplyInt(c.GetFlashChannelNum(), sender); break;
    case CAGE_SET_FLASH_CHANNEL_NUM: ReplyBool(c.SetFlashChannelNum(ints[0]), sender); break;
    case CAGE_SET_FLASH_COUNT: ReplyBool(c.SetFlashCount(ints[0]), sender); break;
    case CAGE_GET_FLASH_STATUS: ReplyInt(c.GetFlashStatus(), sender); break;
    case CAGE_GET_FLASH_TARGET_ID: ReplyInt(c.GetFlashTargetId(), sender); break;
    case CAGE_SET_FLASH_TARGET_ID: ReplyBool(c.SetFlashTargetId(ints[0]), sender); break;
    case CAGE_SET_FLASH_ONE_COUNT: ReplyBool(c.SetFlashOneCount(ints[0]), sender); break;
    case CAGE_GET_DRIVE_READINESS: ReplyInt(c.GetDriveReadiness(), sender); break;
    case CAGE_GET_WWW_URL:
    case CAGE_GET_WWW_PROXY: {
        char* out = reinterpret_cast<char*>(m_pbSendBuffer);
        // Goes in as the room and comes back as the text length with its zero byte. Stored texts
        // have at most 511 characters, so the reply stays within 512 bytes.
        int cb = CAGE_TEXT_MAX;
        if (code == CAGE_GET_WWW_URL)
            m_oDownload.GetUrl(out, &cb);
        else
            m_oDownload.GetProxy(out, &cb);
        Reply(out, cb, sender);
        break;
    }
    case CAGE_SET_WWW_URL:
        // The running update still reads the image a new download would replace.
        if (m_oFirmware.IsUpdating()) {
            LogPrint(LOG_WARNING, "Download URL refused while a firmware update runs");
            ReplyBool(false, sender);
        } else {
            // The false makes the transfer run on its own thread. The reply therefore says only
            // that it started; the sender follows it with CAGE_GET_WWW_STATUS and
            // CAGE_GET_WWW_SIZE.
            ReplyBool(m_oDownload.SetUrl(text, false), sender);
        }
        break;
    case CAGE_GET_WWW_SIZE: ReplyInt(m_oDownload.GetSize(), sender); break;
    case CAGE_GET_WWW_STATUS: ReplyInt(m_oDownload.GetStatus(), sender); break;
    case CAGE_SET_WWW_PROXY: ReplyBool(m_oDownload.SetProxy(text), sender); break;
    case CAGE_GET_FW_STATUS: ReplyInt(m_oFirmware.GetStatus(), sender); break;
    case CAGE_SET_FW_UPDATE:
        // The request carries only the guard value. The drive is the one chosen by the flash
        // adapter, channel and target settings, which must be set beforehand and are shared by all
        // senders.
        ReplyBool(m_oFirmware.SetUpdate(ints[0], c.GetFlashAdapterType(), c.GetFlashAdapterNum(),
                                        c.GetFlashChannelNum(), c.GetFlashTargetId(), m_oDownload),
                  sender);
        break;
    default: break;
    }
    // Runs after the reply, so the sender does not wait for a refresh of the cage table; new data
    // shows from the next request on.
    RefreshData();
}

void CCageService::ReplyInt(int32_t value, const std::string& sender)
{
    Reply(&value, sizeof value, sender);
}

// Success is sent as a single byte, unlike the 4-byte integers of ReplyInt, so the receiver must
// know which kind its command returns.
void CCageService::ReplyBool(bool value, const std::string& sender)
{
    unsigned char byte = value ? 1 : 0;
    Reply(&byte, 1, sender);
}

// The sender string holds the raw bytes of the socket address, so its data and size serve directly
// as the destination. A failed write is logged and not repeated.
void CCageService::Reply(const void* data, int length, const std::string& sender)
{
    if (!m_oSocket.Write(data, length, reinterpret_cast<const struct sockaddr*>(sender.data()),
                         static_cast<int>(sender.size())))
        LogPrint(LOG_ERR, "Write() failed (errno=%d)", errno);
}
