#include "collector.h"

#include "qxpaths.h"
#include "xlog.h"

#include <cstring>

const char* const EVC_SOCKET_PATH = kCollectorSocket;

namespace {

// Every command is a 4-byte code; the row commands take the row next.
CommandShape ShapeOf(int32_t code)
{
    CommandShape shape;
    shape.known = code == EVC_GET_COUNT || (code >= EVC_GET_DATE && code <= EVC_GET_VARBIND8);
    shape.nInts = code == EVC_GET_COUNT ? 0 : 1;
    return shape;
}

// A datagram that is no 4-byte number is dropped before it can count as
// anyone's row.
const RequestRules kCollectorRequests = {
    ShapeOf, 0, true, "Datagram of %d bytes dropped", "Datagram of %d bytes dropped", nullptr};

}   // namespace

CEventCollector::CEventCollector(CEventLogSocket& socket, CEventLogCache& cache)
    : CRequestService(socket, kCollectorRequests), m_oCache(cache)
{
    memset(m_pbSendBuffer, 0, sizeof m_pbSendBuffer);
}

void CEventCollector::Run(const ServiceRequest& request)
{
    if (request.code == EVC_GET_COUNT)
        m_oRequests.ReplyInt(m_oCache.GetCount(), request.sender);
    else if (request.ints[0] < 0)
        LogPrint(LOG_WARNING, "Row %d refused", request.ints[0]);
    else
        Answer(request.code, request.ints[0], request.sender);
}

void CEventCollector::Answer(int32_t code, int32_t row, const std::string& sender)
{
    int length = sizeof m_pbSendBuffer;
    bool ok;
    if (code == EVC_GET_DATE)
        ok = m_oCache.GetDate(row, m_pbSendBuffer, &length);
    else if (code == EVC_GET_DESCRIPTION)
        ok = m_oCache.GetDescription(row, m_pbSendBuffer, &length);
    else if (code == EVC_GET_TRAPID)
        ok = m_oCache.GetTrapId(row, m_pbSendBuffer, &length);
    else
        ok = m_oCache.GetVarbind(code - EVC_GET_VARBIND1 + 1, row, m_pbSendBuffer, &length);
    if (!ok)
        return;
    m_oRequests.Reply(m_pbSendBuffer, length, sender);
    // A reader going row by row asks the last column and then the next row.
    if (code == EVC_GET_VARBIND8 && m_oCache.GetIndex() >= 0)
        m_oCache.FillRow(m_oCache.GetIndex() + 1);
}
