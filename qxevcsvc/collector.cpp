/*
 * Answers clients that read the event log over a datagram socket, keeping track of requests that
 * come in two parts. ServeOnce reads a datagram and Handle decides what it means: a row if its
 * sender has a command open, else a new command. A row leads through Answer, which takes the value
 * from the cache, to Reply. Open commands are held per sender in m_vPending and dropped once they
 * outlast the socket's time-out.
 */
#include "collector.h"

#include "pending.h"
#include "qxpaths.h"
#include "xlog.h"

#include <cerrno>
#include <cstring>

const char* const EVC_SOCKET_PATH = kCollectorSocket;

CEventCollector::CEventCollector(CEventLogSocket& socket, CEventLogCache& cache)
    : m_oSocket(socket), m_oCache(cache)
{
    memset(m_pbSendBuffer, 0, sizeof m_pbSendBuffer);
}

void CEventCollector::ServeOnce()
{
    // Room for more than 4 bytes, so that a longer datagram shows its length.
    char buffer[8];
    int length = sizeof buffer;
    struct sockaddr_un from;
    memset(&from, 0, sizeof from);
    int fromLength = sizeof from;
    if (!m_oSocket.Read(buffer, &length, reinterpret_cast<struct sockaddr*>(&from), &fromLength)) {
        // Old commands are also cleared out when no datagram was read.
        Expire();
        return;
    }
    Handle(buffer, length, from, fromLength);
}

void CEventCollector::Expire()
{
    ExpirePending(m_vPending, m_oSocket.GetTimeout());
}

void CEventCollector::Handle(const void* data, int length, const struct sockaddr_un& from, int fromLength)
{
    // Must come before the search below, so that a late row is not paired with a command that has
    // run out.
    Expire();
    std::string sender;
    if (!SenderOf(from, fromLength, sender))
        return;
    if (length != 4) {
        LogPrint(LOG_WARNING, "Datagram of %d bytes dropped", length);
        return;
    }
    int32_t value;
    // Copied because data need not be aligned for an int32_t.
    memcpy(&value, data, sizeof value);

    // An open command takes precedence: after code 2, a datagram holding 1 means row 1, not
    // EVC_GET_COUNT. Since the next value uses the command up, a sender has at most one open.
    for (auto it = m_vPending.begin(); it != m_vPending.end(); ++it) {
        if (it->sender != sender)
            continue;
        // Saved first, because erase invalidates the iterator.
        int32_t code = it->code;
        m_vPending.erase(it);
        if (value < 0) {
            LogPrint(LOG_WARNING, "Row %d refused", value);
            return;
        }
        Answer(code, value, sender);
        return;
    }

    if (value == EVC_GET_COUNT) {
        int32_t count = m_oCache.GetCount();
        Reply(&count, sizeof count, sender);
        return;
    }
    if (value >= EVC_GET_DATE && value <= EVC_GET_VARBIND8) {
        // New entries go to the back, so the front one is the oldest and makes way when 64 are
        // open.
        if (m_vPending.size() >= MAX_PENDING)
            m_vPending.erase(m_vPending.begin());
        m_vPending.push_back(Pending{sender, value, std::chrono::steady_clock::now()});
        return;
    }
    LogPrint(LOG_ERR, "Unknown command: %d", value);
}

void CEventCollector::Answer(int32_t code, int32_t row, const std::string& sender)
{
    // Goes in as the size of the buffer and comes back as the number of bytes to send.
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
    // The client gets no reply at all when the row or its value cannot be had.
    if (!ok)
        return;
    // Sent before the next row is read ahead, so the client does not wait for that read.
    Reply(m_pbSendBuffer, length, sender);
    // A reader going row by row asks the last column and then the next row.
    if (code == EVC_GET_VARBIND8 && m_oCache.GetIndex() >= 0)
        m_oCache.FillRow(m_oCache.GetIndex() + 1);
}

void CEventCollector::Reply(const void* data, int length, const std::string& sender)
{
    if (!m_oSocket.Write(data, length, reinterpret_cast<const struct sockaddr*>(sender.data()),
                         static_cast<int>(sender.size())))
        LogPrint(LOG_ERR, "Write() failed (errno=%d)", errno);
}
