#include "evtclient.h"

#include "rootpath.h"
#include "xlog.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

const char COLLECTOR_SOCKET[] = "/var/qxserver/qxevcsvc.socket";
const char CLIENT_DIRECTORY[] = "/tmp/qxevtagt.XXXXXX";

} // namespace

CEventLogClient g_oClient;

CEventLogClient::CEventLogClient() : m_nTimeout(15000), m_bUnreachable(false)
{
    memset(&m_sServerAddr, 0, sizeof m_sServerAddr);
    m_sServerAddr.sun_family = AF_UNIX;
}

CEventLogClient::~CEventLogClient()
{
    Close();
}

void CEventLogClient::Close()
{
    m_oSocket.Destroy();
    if (!m_sDirectory.empty()) {
        rmdir(m_sDirectory.c_str());
        m_sDirectory.clear();
    }
    m_bUnreachable = false;
}

// The socket is made on the first request only: most requests of the agent
// never reach the collector.
bool CEventLogClient::Open()
{
    if (m_oSocket.GetDescriptor() >= 0)
        return true;
    std::string server = qxPath(COLLECTOR_SOCKET);
    if (server.size() >= sizeof m_sServerAddr.sun_path) {
        LogPrint(LOG_ERR, "collector socket path too long (%zu characters)", server.size());
        return false;
    }
    memset(m_sServerAddr.sun_path, 0, sizeof m_sServerAddr.sun_path);
    memcpy(m_sServerAddr.sun_path, server.data(), server.size());

    // A directory of our own (mode 0700) so that no other user can take or
    // replace the socket's name.
    std::string pattern = qxPath(CLIENT_DIRECTORY);
    std::vector<char> dir(pattern.begin(), pattern.end());
    dir.push_back('\0');
    if (mkdtemp(dir.data()) == nullptr) {
        LogPrint(LOG_ERR, "mkdtemp() failed (errno=%d)", errno);
        return false;
    }
    m_sDirectory = dir.data();
    std::string path = m_sDirectory + "/socket";
    if (!m_oSocket.Create(path.c_str())) {
        Close();
        return false;
    }
    m_oSocket.SetTimeout(m_nTimeout);
    return true;
}

bool CEventLogClient::Write(const void* pbBuffer, int cbBuffer)
{
    return m_oSocket.Write(pbBuffer, cbBuffer, reinterpret_cast<const struct sockaddr*>(&m_sServerAddr),
                           sizeof m_sServerAddr);
}

// One reply from the collector's own socket within the time-out; datagrams
// of any other sender are dropped.
bool CEventLogClient::Read(void* pbBuffer, int* pcbBuffer)
{
    int size = *pcbBuffer;
    *pcbBuffer = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_nTimeout);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        m_oSocket.SetTimeout(static_cast<int>(left.count()));
        struct sockaddr_un from;
        memset(&from, 0, sizeof from);
        int fromLength = sizeof from;
        int length = size;
        if (!m_oSocket.Read(pbBuffer, &length, reinterpret_cast<struct sockaddr*>(&from), &fromLength))
            return false;
        if (fromLength > static_cast<int>(sizeof(sa_family_t)) &&
            strncmp(from.sun_path, m_sServerAddr.sun_path, sizeof from.sun_path) == 0) {
            *pcbBuffer = length;
            return true;
        }
        LogPrint(LOG_WARNING, "Reply from a stranger dropped");
    }
}

bool CEventLogClient::Request(int code, int nIndex, char* pbBuffer, int* pcbBuffer)
{
    int size = *pcbBuffer;
    *pcbBuffer = 0;
    if (m_bUnreachable || size <= 0 || !Open())
        return false;
    // Anything queued is a late answer to an earlier request.
    m_oSocket.Drain();
    m_oSocket.SetTimeout(m_nTimeout);
    int32_t command = code;
    int32_t row = nIndex;
    if (!Write(&command, sizeof command) || (code != 1 && !Write(&row, sizeof row))) {
        m_bUnreachable = true;
        return false;
    }
    int length = size;
    if (!Read(pbBuffer, &length)) {
        m_bUnreachable = true;
        return false;
    }
    *pcbBuffer = length;
    return true;
}

int CEventLogClient::GetCount()
{
    int32_t count = 0;
    int length = sizeof count;
    if (!Request(1, 0, reinterpret_cast<char*>(&count), &length) || length != sizeof count)
        return 0;
    return count;
}

bool CEventLogClient::GetDate(int nIndex, char* szValue, int* pcbValue)
{
    return szValue != nullptr && pcbValue != nullptr && nIndex >= 0 && Request(2, nIndex, szValue, pcbValue);
}

bool CEventLogClient::GetDescription(int nIndex, char* szValue, int* pcbValue)
{
    return szValue != nullptr && pcbValue != nullptr && nIndex >= 0 && Request(3, nIndex, szValue, pcbValue);
}

bool CEventLogClient::GetTrapId(int nIndex, char* szValue, int* pcbValue)
{
    return szValue != nullptr && pcbValue != nullptr && nIndex >= 0 && Request(4, nIndex, szValue, pcbValue);
}

bool CEventLogClient::GetVarbind(int nVarbind, int nIndex, char* szValue, int* pcbValue)
{
    if (nVarbind < 1 || nVarbind > 8 || szValue == nullptr || pcbValue == nullptr || nIndex < 0)
        return false;
    return Request(4 + nVarbind, nIndex, szValue, pcbValue);
}
