#include "requests.h"

#include "pending.h"
#include "xlog.h"

#include <cerrno>
#include <cstring>

CRequestAssembly::CRequestAssembly(CEventLogSocket& socket, const RequestRules& rules)
    : m_oSocket(socket), m_sRules(rules),
      // One byte more than the longest datagram of the protocol, so that a
      // longer one shows its length.
      m_vBuffer(static_cast<size_t>(rules.textMax > 4 ? rules.textMax : 4) + 1)
{
}

Assembled CRequestAssembly::Receive(ServiceRequest& request, int* length)
{
    *length = static_cast<int>(m_vBuffer.size());
    struct sockaddr_un from;
    memset(&from, 0, sizeof from);
    int fromLength = sizeof from;
    if (!m_oSocket.Read(m_vBuffer.data(), length, reinterpret_cast<struct sockaddr*>(&from), &fromLength)) {
        Expire();
        return Assembled::Nothing;
    }
    return Take(m_vBuffer.data(), *length, from, fromLength, request);
}

void CRequestAssembly::Expire()
{
    ExpirePending(m_vPending, m_oSocket.GetTimeout());
}

Assembled CRequestAssembly::Take(const void* data, int length, const struct sockaddr_un& from, int fromLength,
                                 ServiceRequest& request)
{
    Expire();
    std::string sender;
    if (!SenderOf(from, fromLength, sender))
        return Assembled::Nothing;
    if (m_sRules.badLengthKeepsCommand && length != 4) {
        // Its commands take no text: every datagram of it is 4 bytes.
        request.code = 0;
        return Assembled::BadCommandLength;
    }
    for (auto it = m_vPending.begin(); it != m_vPending.end(); ++it) {
        if (it->request.sender != sender)
            continue;
        Pending pending = *it;
        m_vPending.erase(it);
        return Argument(pending, data, length, request);
    }
    return Command(data, length, sender, request);
}

Assembled CRequestAssembly::Command(const void* data, int length, const std::string& sender, ServiceRequest& request)
{
    if (length != 4)
        return Assembled::BadCommandLength;
    request = ServiceRequest();
    request.sender = sender;
    memcpy(&request.code, data, sizeof request.code);
    CommandShape shape = m_sRules.shape(request.code);
    if (!shape.known)
        return Assembled::UnknownCommand;
    if (shape.nInts == 0 && !shape.text)
        return Assembled::Request;
    if (m_vPending.size() >= MAX_PENDING)
        m_vPending.erase(m_vPending.begin());
    m_vPending.push_back(Pending{request, 0, std::chrono::steady_clock::now()});
    return Assembled::Nothing;
}

Assembled CRequestAssembly::Argument(Pending pending, const void* data, int length, ServiceRequest& request)
{
    CommandShape shape = m_sRules.shape(pending.request.code);
    request = pending.request;
    if (pending.nInts == shape.nInts) {
        // The text, after every int32 argument.
        if (length < 1 || length > m_sRules.textMax)
            return Assembled::BadArgumentLength;
        // The text ends at its terminator or at the datagram's end.
        m_sText.assign(static_cast<const char*>(data), static_cast<size_t>(length));
        request.text = m_sText.c_str();
        return Assembled::Request;
    }
    if (length != 4)
        return Assembled::BadArgumentLength;
    memcpy(&pending.request.ints[pending.nInts], data, 4);
    ++pending.nInts;
    if (pending.nInts < shape.nInts || shape.text) {
        m_vPending.push_back(pending);
        return Assembled::Nothing;
    }
    request = pending.request;
    return Assembled::Request;
}

void CRequestAssembly::Reply(const void* data, int length, const std::string& sender)
{
    if (!m_oSocket.Write(data, length, reinterpret_cast<const struct sockaddr*>(sender.data()),
                         static_cast<int>(sender.size())))
        LogPrint(LOG_ERR, "Write() failed (errno=%d)", errno);
}

void CRequestAssembly::ReplyInt(int32_t value, const std::string& sender)
{
    Reply(&value, sizeof value, sender);
}

void CRequestAssembly::ReplyBool(bool value, const std::string& sender)
{
    unsigned char byte = value ? 1 : 0;
    Reply(&byte, 1, sender);
}

CRequestService::CRequestService(CEventLogSocket& socket, const RequestRules& rules)
    : m_oRequests(socket, rules), m_sRules(rules)
{
}

void CRequestService::ServeOnce()
{
    ServiceRequest request;
    int length = 0;
    Assembled what = m_oRequests.Receive(request, &length);
    Serve(what, length, request);
}

void CRequestService::Handle(const void* data, int length, const struct sockaddr_un& from, int fromLength)
{
    ServiceRequest request;
    Serve(m_oRequests.Take(data, length, from, fromLength, request), length, request);
}

void CRequestService::Serve(Assembled what, int length, const ServiceRequest& request)
{
    switch (what) {
    case Assembled::Nothing:
        return;
    case Assembled::Request:
        Run(request);
        break;
    case Assembled::BadCommandLength:
        LogPrint(LOG_WARNING, m_sRules.badCommand, length);
        break;
    case Assembled::BadArgumentLength: {
        const char* text = m_sRules.shape(request.code).text ? m_sRules.badText : m_sRules.badArgument;
        LogPrint(LOG_WARNING, text, length, request.code);
        break;
    }
    case Assembled::UnknownCommand:
        LogPrint(LOG_ERR, "Unknown command: %d", request.code);
        break;
    }
    Served(what);
}
