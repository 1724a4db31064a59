/*
 * Turns each request that the base class hands over into one call of the inventory and one reply
 * to the sender. The base class gets the command rules as a table at construction and calls back
 * into the dispatcher here, which sends numbers and booleans through the reply helper and texts
 * through a buffer of the service object. The inventory is static and locks itself, so no lock is
 * taken here, even while a rebuild runs.
 */
#include "service.h"

#include "tattoo.h"
#include "xlog.h"

#include <cstring>

namespace {

// The four listed codes stand alone, and the rest need one int: 7 (drive count) gets none, 8
// (drive adapter) gets one. A code outside 1..22, such as 23, also falls into the default branch,
// but its known flag is false.
CommandShape ShapeOf(int32_t code)
{
    CommandShape shape;
    shape.known = code >= TAT_GET_ADAPTER_COUNT && code <= TAT_GET_DRIVE_REFRESH_STATUS;
    switch (code) {
    case TAT_GET_ADAPTER_COUNT:
    case TAT_GET_DRIVE_COUNT:
    case TAT_GET_DRIVE_REFRESH:
    case TAT_GET_DRIVE_REFRESH_STATUS:
        break;
    default:
        shape.nInts = 1;
        break;
    }
    return shape;
}

const RequestRules kTattooRequests = {
    ShapeOf, 0, false, "Command datagram of %d bytes dropped", "Argument of %d bytes for command %d dropped", nullptr};

}   // namespace

CTattooService::CTattooService(CEventLogSocket& socket) : CRequestService(socket, kTattooRequests)
{
    memset(m_pbSendBuffer, 0, sizeof m_pbSendBuffer);
}

void CTattooService::Run(const ServiceRequest& request)
{
    const int32_t code = request.code;
    // Used only by the commands for which ShapeOf asks for an int.
    const int32_t n = request.ints[0];
    const std::string& sender = request.sender;
    typedef CTattoo T;
    switch (code) {
    case TAT_GET_ADAPTER_COUNT:
        m_oRequests.ReplyInt(T::GetAdapterCount(), sender);
        break;
    case TAT_GET_ADAPTER_PORT:
        m_oRequests.ReplyInt(T::GetAdapterPort(n), sender);
        break;
    case TAT_GET_ADAPTER_NAME:
        ReplyText(T::GetAdapterName, n, sender);
        break;
    case TAT_GET_ADAPTER_MFG:
        ReplyText(T::GetAdapterMfg, n, sender);
        break;
    case TAT_GET_ADAPTER_VERSION:
        ReplyText(T::GetAdapterVersion, n, sender);
        break;
    case TAT_GET_ADAPTER_CLASS:
        m_oRequests.ReplyInt(T::GetAdapterClass(n), sender);
        break;
    case TAT_GET_DRIVE_COUNT:
        m_oRequests.ReplyInt(T::GetDriveCount(), sender);
        break;
    case TAT_GET_DRIVE_ADAPTER:
        m_oRequests.ReplyInt(T::GetDriveAdapter(n), sender);
        break;
    case TAT_GET_DRIVE_CHANNEL:
        m_oRequests.ReplyInt(T::GetDriveChannel(n), sender);
        break;
    case TAT_GET_DRIVE_TARGET_ID:
        m_oRequests.ReplyInt(T::GetDriveTargetId(n), sender);
        break;
    case TAT_GET_DRIVE_VERSION:
        ReplyText(T::GetDriveVersion, n, sender);
        break;
    case TAT_GET_DRIVE_PRODUCT_REVISION:
        ReplyText(T::GetDriveProductRevision, n, sender);
        break;
    case TAT_GET_DRIVE_DATE_CODE:
        ReplyText(T::GetDriveDateCode, n, sender);
        break;
    case TAT_GET_DRIVE_SERIAL:
        ReplyText(T::GetDriveSerial, n, sender);
        break;
    case TAT_GET_DRIVE_QX_PRODUCT_ID:
        ReplyText(T::GetDriveQXProductId, n, sender);
        break;
    case TAT_GET_DRIVE_LETTERS:
        m_oRequests.ReplyInt(T::GetDriveLetters(n), sender);
        break;
    case TAT_GET_DRIVE_RAID_LEVEL:
        m_oRequests.ReplyInt(T::GetDriveRaidLevel(n), sender);
        break;
    case TAT_GET_DRIVE_WAS_LOCATED:
        m_oRequests.ReplyInt(T::GetDriveWasLocated(n), sender);
        break;
    case TAT_SET_DRIVE_WAS_LOCATED:
        m_oRequests.ReplyBool(T::SetDriveWasLocated(n), sender);
        break;
    case TAT_GET_DRIVE_REFRESH:
        m_oRequests.ReplyInt(T::GetDriveRefresh(), sender);
        break;
    case TAT_SET_DRIVE_REFRESH:
        // Not synchronous, so the loop can go on serving: the reply normally leaves before the
        // rebuild ends, and the sender follows it through the status command.
        m_oRequests.ReplyBool(T::SetDriveRefresh(n, false), sender);
        break;
    case TAT_GET_DRIVE_REFRESH_STATUS:
        m_oRequests.ReplyInt(T::GetDriveRefreshStatus(), sender);
        break;
    default:
        break;
    }
}

void CTattooService::ReplyText(bool (*get)(int, char*, int*), int32_t index, const std::string& sender)
{
    // Carries the buffer's capacity in and the text's length with its terminator out, so "QX" is
    // sent as 3 bytes.
    int cb = sizeof m_pbSendBuffer;
    if (!get(index, m_pbSendBuffer, &cb)) {
        // An index that names no entry: the empty text.
        m_pbSendBuffer[0] = '\0';
        cb = 1;
    }
    m_oRequests.Reply(m_pbSendBuffer, cb, sender);
}
