#include "dgramclient.h"

#include "clock.h"
#include "qxpaths.h"
#include "rootpath.h"
#include "xlog.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

CServiceClient::CServiceClient(const char* szServicePath, const char* szName)
    : m_sServicePath(szServicePath != nullptr ? szServicePath : ""), m_sName(szName != nullptr ? szName : ""),
      m_nTimeout(15000), m_bUnreachable(false)
{
    memset(&m_sServerAddr, 0, sizeof m_sServerAddr);
    m_sServerAddr.sun_family = AF_UNIX;
}

CServiceClient::~CServiceClient()
{
    Close();
}

void CServiceClient::Close()
{
    m_oSocket.Destroy();
    m_sSocketPath.clear();
    m_sDirectory.clear();
    m_bUnreachable = false;
}

// The socket is made on the first request only: most runs of an agent never
// reach its service.
bool CServiceClient::Open()
{
    if (m_oSocket.GetDescriptor() >= 0)
        return true;
    std::string server = qxPath(m_sServicePath);
    if (m_sServicePath.empty() || server.size() >= sizeof m_sServerAddr.sun_path) {
        LogPrint(LOG_ERR, "service socket path too long or empty (%zu characters)", server.size());
        return false;
    }
    memset(m_sServerAddr.sun_path, 0, sizeof m_sServerAddr.sun_path);
    memcpy(m_sServerAddr.sun_path, server.data(), server.size());

    // A fresh name of our own, mode 0600 from the start: no other user can
    // send to it, and in a directory only root can write nobody else can
    // remove or replace it. No directory of its own: making and removing one
    // costs more than the rest of a request.
    std::string directory = qxPath(kClientSocketDir);
    std::string prefix = directory + "/" + m_sName + ".";
    if (!m_oSocket.CreateUnique(prefix.c_str()))
        return false;
    m_sSocketPath = m_oSocket.GetFileName();
    m_sDirectory = directory;
    m_oSocket.SetTimeout(m_nTimeout);
    return true;
}

// One datagram from the service's own socket within the time-out; datagrams
// of any other sender are dropped.
bool CServiceClient::Read(void* pbBuffer, int* pcbBuffer)
{
    int size = *pcbBuffer;
    *pcbBuffer = 0;
    m_bAbandoned = false;
    QxDeadline deadline(m_nTimeout);
    for (;;) {
        if (deadline.passed())
            return false;
        int64_t wait = deadline.leftMs();
        if (m_fnStillWanted)
            wait = std::min<int64_t>(wait, m_nWatchMs);
        QxDeadline slice(wait);
        m_oSocket.SetTimeout(static_cast<int>(wait));
        struct sockaddr_un from;
        memset(&from, 0, sizeof from);
        int fromLength = sizeof from;
        int length = size;
        if (!m_oSocket.Read(pbBuffer, &length, reinterpret_cast<struct sockaddr*>(&from), &fromLength)) {
            if (!m_fnStillWanted || !slice.passed() || deadline.passed())
                return false;   // an error, or the whole time-out
            if (!m_fnStillWanted()) {
                // The answer may still come: a fresh socket for the next
                // request, so that it is never taken for that one's answer.
                m_bAbandoned = true;
                m_oSocket.Destroy();
                m_sSocketPath.clear();
                m_sDirectory.clear();
                return false;
            }
            continue;
        }
        if (fromLength > static_cast<int>(sizeof(sa_family_t)) &&
            strncmp(from.sun_path, m_sServerAddr.sun_path, sizeof from.sun_path) == 0) {
            *pcbBuffer = length;
            return true;
        }
        LogPrint(LOG_WARNING, "Reply from a stranger dropped");
    }
}

// The service takes the datagrams that follow a command as its arguments, so
// every argument is checked before the command goes: a request is sent whole
// or not at all.
bool CServiceClient::Sendable(Arguments args)
{
    for (const CArgument& arg : args) {
        if (arg.m_bText && (arg.m_szText == nullptr || strlen(arg.m_szText) >= static_cast<size_t>(INT_MAX)))
            return false;
    }
    return true;
}

// The socket, open and with nothing queued: anything there is a late answer
// to an earlier request.
bool CServiceClient::Prepare()
{
    if (m_bUnreachable || !Open())
        return false;
    m_oSocket.Drain();
    m_oSocket.SetTimeout(m_nTimeout);
    return true;
}

bool CServiceClient::WriteRequest(int32_t nCommand, Arguments args)
{
    bool sent = Write(&nCommand, sizeof nCommand);
    for (auto it = args.begin(); sent && it != args.end(); ++it) {
        if (it->m_bText)
            sent = Write(it->m_szText, static_cast<int>(strlen(it->m_szText)) + 1);
        else
            sent = Write(&it->m_nValue, sizeof it->m_nValue);
    }
    if (!sent)
        m_bUnreachable = true;
    return sent;
}

bool CServiceClient::Write(const void* pbBuffer, int cbBuffer)
{
    return m_oSocket.Write(pbBuffer, cbBuffer, reinterpret_cast<const struct sockaddr*>(&m_sServerAddr),
                           sizeof m_sServerAddr);
}

bool CServiceClient::SendCommand(int32_t nCommand, Arguments args)
{
    return Sendable(args) && Prepare() && WriteRequest(nCommand, args);
}

bool CServiceClient::RequestInts(std::initializer_list<CIntRequest> requests, int32_t* pnReplies)
{
    if (pnReplies == nullptr)
        return false;
    size_t count = requests.size();
    std::fill(pnReplies, pnReplies + count, 0);
    if (count == 0)
        return false;
    for (const CIntRequest& r : requests) {
        if (!Sendable(r.args))
            return false;
    }
    if (!Prepare())
        return false;
    for (const CIntRequest& r : requests) {
        if (!WriteRequest(r.nCommand, r.args))
            return false;
    }
    for (size_t i = 0; i < count; ++i) {
        int32_t value = 0;
        int length = sizeof value;
        if (!Read(&value, &length)) {
            m_bUnreachable = true;
            std::fill(pnReplies, pnReplies + count, 0);
            return false;
        }
        if (length != sizeof value) {
            // The answers that follow are drained before the next request.
            std::fill(pnReplies, pnReplies + count, 0);
            return false;
        }
        pnReplies[i] = value;
    }
    return true;
}

bool CServiceClient::Send(int32_t nCommand, Arguments args)
{
    return SendCommand(nCommand, args);
}

bool CServiceClient::Request(int32_t nCommand, Arguments args, void* pbReply, int* pcbReply)
{
    if (pcbReply == nullptr)
        return false;
    if (pbReply == nullptr || *pcbReply <= 0) {
        *pcbReply = 0;
        return false;
    }
    if (!SendCommand(nCommand, args)) {
        *pcbReply = 0;
        return false;
    }
    return ReadReply(pbReply, pcbReply);
}

bool CServiceClient::SendRecord(const void* pbRequest, int cbRequest)
{
    if (pbRequest == nullptr || cbRequest < 0 || !Prepare())
        return false;
    if (!Write(pbRequest, cbRequest)) {
        int err = errno;
        m_bUnreachable = true;
        errno = err;
        return false;
    }
    return true;
}

bool CServiceClient::ReadReply(void* pbReply, int* pcbReply)
{
    if (pcbReply == nullptr)
        return false;
    int size = *pcbReply;
    *pcbReply = 0;
    if (pbReply == nullptr || size <= 0)
        return false;
    int length = size;
    if (!Read(pbReply, &length)) {
        m_bUnreachable = !m_bAbandoned;
        return false;
    }
    *pcbReply = length;
    return true;
}

bool CServiceClient::RequestInt(int32_t nCommand, Arguments args, int32_t* pnReply)
{
    if (pnReply == nullptr)
        return false;
    int32_t value = 0;
    int length = sizeof value;
    *pnReply = 0;
    if (!Request(nCommand, args, &value, &length) || length != sizeof value)
        return false;
    *pnReply = value;
    return true;
}

bool CServiceClient::RequestText(int32_t nCommand, Arguments args, char* szText, int cbText, int* pcchText)
{
    if (pcchText != nullptr)
        *pcchText = 0;
    if (szText == nullptr || cbText < 2)
        return false;
    szText[0] = '\0';
    // One byte stays free for the terminator: an answer that fills the
    // buffer carries no NUL of its own.
    int length = cbText - 1;
    if (!Request(nCommand, args, szText, &length) || length <= 0) {
        szText[0] = '\0';
        return false;
    }
    int text = EndText(szText, length);
    if (pcchText != nullptr)
        *pcchText = text;
    return true;
}

// The received bytes as a text: up to the first NUL, and terminated (the
// caller leaves one byte free after them).
int CServiceClient::EndText(char* szText, int cbReceived)
{
    size_t text = strnlen(szText, static_cast<size_t>(cbReceived));
    szText[text] = '\0';
    return static_cast<int>(text);
}

bool CServiceClient::RequestIntAndText(const CIntRequest& intRequest, int32_t nTextCommand, Arguments textArgs,
                                       int32_t* pnReply, char* szText, int cbText, int* pcchText)
{
    if (pcchText != nullptr)
        *pcchText = 0;
    if (pnReply == nullptr || szText == nullptr || cbText < 2)
        return false;
    *pnReply = 0;
    szText[0] = '\0';
    if (!Sendable(intRequest.args) || !Sendable(textArgs) || !Prepare())
        return false;
    if (!WriteRequest(intRequest.nCommand, intRequest.args) || !WriteRequest(nTextCommand, textArgs))
        return false;
    int32_t value = 0;
    int length = sizeof value;
    if (!Read(&value, &length)) {
        m_bUnreachable = true;
        return false;
    }
    if (length != sizeof value)
        return false;   // the text answer is drained before the next request
    length = cbText - 1;
    if (!Read(szText, &length)) {
        m_bUnreachable = true;
        szText[0] = '\0';
        return false;
    }
    if (length <= 0) {
        szText[0] = '\0';
        return false;
    }
    int text = EndText(szText, length);
    *pnReply = value;
    if (pcchText != nullptr)
        *pcchText = text;
    return true;
}

int32_t CServiceClient::AnswerInt(int32_t nCommand, Arguments args)
{
    int32_t value = 0;
    return RequestInt(nCommand, args, &value) ? value : 0;
}

bool CServiceClient::AnswerBool(int32_t nCommand, Arguments args, bool* pfAnswered)
{
    // Room for more than the one byte, so that a longer answer shows.
    unsigned char reply[4] = {0, 0, 0, 0};
    int length = sizeof reply;
    bool answered = Request(nCommand, args, reply, &length) && length == 1;
    if (pfAnswered != nullptr)
        *pfAnswered = answered;
    return answered && reply[0] == 1;
}
