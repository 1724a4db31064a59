/*
 * Serves the request side of the protocol: each datagram is either a command or the argument of a
 * command the same sender sent before. ServeOnce reads one and passes it to Handle, which looks
 * for a waiting command of that sender first and only then takes the bytes as a new command.
 * Commands without an argument run at once, while the others wait in the pending list. Run maps
 * the code to a CTattoo call and picks the reply shape, and each shape ends in Reply, which writes
 * to the sender's address.
 */
#include "service.h"

#include "pending.h"
#include "tattoo.h"
#include "xlog.h"

#include <cerrno>
#include <cstring>

namespace {

bool TakesArgument(int32_t code)
{
    // A code not listed here waits for a second datagram, even TAT_GET_DRIVE_LETTERS, whose getter
    // ignores its index. A new command without an argument must be added, or it is parked instead
    // of answered.
    switch (code) {
    case TAT_GET_ADAPTER_COUNT:
    case TAT_GET_DRIVE_COUNT:
    case TAT_GET_DRIVE_REFRESH:
    case TAT_GET_DRIVE_REFRESH_STATUS:
        return false;
    default:
        return true;
    }
}

}  // namespace

CTattooService::CTattooService(CEventLogSocket& socket) : m_oSocket(socket)
{
    memset(m_pbSendBuffer, 0, sizeof m_pbSendBuffer);
}

void CTattooService::ServeOnce()
{
    // One byte more than any datagram of the protocol, so that a longer
    // one shows its length.
    unsigned char buffer[5];
    int length = sizeof buffer;
    struct sockaddr_un from;
    memset(&from, 0, sizeof from);
    int fromLength = sizeof from;
    if (!m_oSocket.Read(buffer, &length, reinterpret_cast<struct sockaddr*>(&from), &fromLength)) {
        // Expiry runs on a fruitless read too, so waiting commands are also looked at while no
        // datagrams arrive.
        ExpirePending(m_vPending, m_oSocket.GetTimeout());
        return;
    }
    Handle(buffer, length, from, fromLength);
}

void CTattooService::Handle(const void* data, int length, const struct sockaddr_un& from, int fromLength)
{
    ExpirePending(m_vPending, m_oSocket.GetTimeout());
    std::string sender;
    // Without a usable sender there is nobody to match or answer, so the datagram goes before it
    // can touch a waiting command.
    if (!SenderOf(from, fromLength, sender))
        return;

    for (auto it = m_vPending.begin(); it != m_vPending.end(); ++it) {
        if (it->sender != sender)
            continue;
        // Copied out first, because erase() invalidates the iterator. The entry goes before the
        // size check, so an argument of the wrong size ends its request as well.
        int32_t code = it->code;
        m_vPending.erase(it);
        if (length != 4) {
            LogPrint(LOG_WARNING, "Argument of %d bytes for command %d dropped", length, code);
            return;
        }
        int32_t argument;
        memcpy(&argument, data, sizeof argument);
        Run(code, argument, sender);
        return;
    }

    if (length != 4) {
        LogPrint(LOG_WARNING, "Command datagram of %d bytes dropped", length);
        return;
    }
    int32_t code;
    memcpy(&code, data, sizeof code);
    // The codes run without gaps from 1 to 22, so two bounds are enough; 23 is logged and gets no
    // reply.
    if (code < TAT_GET_ADAPTER_COUNT || code > TAT_GET_DRIVE_REFRESH_STATUS) {
        LogPrint(LOG_ERR, "Unknown command: %d", code);
        return;
    }
    if (!TakesArgument(code)) {
        Run(code, 0, sender);
        return;
    }
    // New entries go to the back, so the front is the oldest: with 64 waiting, it makes room for
    // the next.
    if (m_vPending.size() >= MAX_PENDING)
        m_vPending.erase(m_vPending.begin());
    // A sender has at most one entry, since its next datagram would have consumed an earlier one
    // above.
    m_vPending.push_back(Pending{sender, code, std::chrono::steady_clock::now()});
}

void CTattooService::Run(int32_t code, int32_t n, const std::string& sender)
{
    typedef CTattoo T;
    switch (code) {
    case TAT_GET_ADAPTER_COUNT: ReplyInt(T::GetAdapterCount(), sender); break;
    case TAT_GET_ADAPTER_PORT: ReplyInt(T::GetAdapterPort(n), sender); break;
    case TAT_GET_ADAPTER_NAME: ReplyText(T::GetAdapterName, n, sender); break;
    case TAT_GET_ADAPTER_MFG: ReplyText(T::GetAdapterMfg, n, sender); break;
    case TAT_GET_ADAPTER_VERSION: ReplyText(T::GetAdapterVersion, n, sender); break;
    case TAT_GET_ADAPTER_CLASS: ReplyInt(T::GetAdapterClass(n), sender); break;
    case TAT_GET_DRIVE_COUNT: ReplyInt(T::GetDriveCount(), sender); break;
    case TAT_GET_DRIVE_ADAPTER: ReplyInt(T::GetDriveAdapter(n), sender); break;
    case TAT_GET_DRIVE_CHANNEL: ReplyInt(T::GetDriveChannel(n), sender); break;
    case TAT_GET_DRIVE_TARGET_ID: ReplyInt(T::GetDriveTargetId(n), sender); break;
    case TAT_GET_DRIVE_VERSION: ReplyText(T::GetDriveVersion, n, sender); break;
    case TAT_GET_DRIVE_PRODUCT_REVISION: ReplyText(T::GetDriveProductRevision, n, sender); break;
    case TAT_GET_DRIVE_DATE_CODE: ReplyText(T::GetDriveDateCode, n, sender); break;
    case TAT_GET_DRIVE_SERIAL: ReplyText(T::GetDriveSerial, n, sender); break;
    case TAT_GET_DRIVE_QX_PRODUCT_ID: ReplyText(T::GetDriveQXProductId, n, sender); break;
    case TAT_GET_DRIVE_LETTERS: ReplyInt(T::GetDriveLetters(n), sender); break;
    case TAT_GET_DRIVE_RAID_LEVEL: ReplyInt(T::GetDriveRaidLevel(n), sender); break;
    case TAT_GET_DRIVE_WAS_LOCATED: ReplyInt(T::GetDriveWasLocated(n), sender); break;
    case TAT_SET_DRIVE_WAS_LOCATED: ReplyBool(T::SetDriveWasLocated(n), sender); break;
    case TAT_GET_DRIVE_REFRESH: ReplyInt(T::GetDriveRefresh(), sender); break;
    case TAT_SET_DRIVE_REFRESH: ReplyBool(T::SetDriveRefresh(n, false), sender); break;
    case TAT_GET_DRIVE_REFRESH_STATUS: ReplyInt(T::GetDriveRefreshStatus(), sender); break;
    default: break;
    }
}

void CTattooService::ReplyInt(int32_t value, const std::string& sender)
{
    Reply(&value, sizeof value, sender);
}

void CTattooService::ReplyBool(bool value, const std::string& sender)
{
    unsigned char byte = value ? 1 : 0;
    Reply(&byte, 1, sender);
}

void CTattooService::ReplyText(bool (*get)(int, char*, int*), int32_t index, const std::string& sender)
{
    // Room on the way in, text length with terminator on the way out: "IBM" leaves 4 here, and 4
    // bytes are sent.
    int cb = sizeof m_pbSendBuffer;
    if (!get(index, m_pbSendBuffer, &cb)) {
        // An index that names no entry: the empty text.
        m_pbSendBuffer[0] = '\0';
        cb = 1;
    }
    Reply(m_pbSendBuffer, cb, sender);
}

void CTattooService::Reply(const void* data, int length, const std::string& sender)
{
    // The sender string holds the raw socket address. A failed write is only logged and the reply
    // is not tried again.
    if (!m_oSocket.Write(data, length, reinterpret_cast<const struct sockaddr*>(sender.data()),
                         static_cast<int>(sender.size())))
        LogPrint(LOG_ERR, "Write() failed (errno=%d)", errno);
}
