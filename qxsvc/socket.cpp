#include "socket.h"

#include "xlog.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/random.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Waits for the descriptor to become readable or writable. 1 ready, 0 time-out
// or interrupted by a signal, -1 error (logged).
int waitFor(int fd, bool forWrite, int timeoutMs)
{
    if (fd < 0 || fd >= FD_SETSIZE) {
        LogPrint(LOG_ERR, "select() failed (errno=%d)", EBADF);
        return -1;
    }
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    struct timeval tv;
    tv.tv_sec = timeoutMs / 1000;
    tv.tv_usec = static_cast<suseconds_t>(timeoutMs % 1000) * 1000;
    int rc = select(fd + 1, forWrite ? nullptr : &set, forWrite ? &set : nullptr, nullptr, &tv);
    if (rc < 0) {
        if (errno == EINTR)
            return 0;   // a signal asks the caller to look at its flags
        LogPrint(LOG_ERR, "select() failed (errno=%d)", errno);
        return -1;
    }
    return rc > 0 ? 1 : 0;
}

}   // namespace

CEventLogSocket::CEventLogSocket() : m_fdSocket(-1), m_szFileName(nullptr), m_nTimeout(15000) {}

CEventLogSocket::~CEventLogSocket()
{
    Destroy();
}

bool CEventLogSocket::Create(const char* szFileName)
{
    Destroy();
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    if (szFileName == nullptr || *szFileName == '\0' || strlen(szFileName) >= sizeof addr.sun_path) {
        LogPrint(LOG_ERR, "socket path too long or empty (%zu characters)",
                 szFileName == nullptr ? static_cast<size_t>(0) : strlen(szFileName));
        errno = ENAMETOOLONG;
        return false;
    }
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, szFileName, strlen(szFileName));
    unlink(szFileName);

    m_fdSocket = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_fdSocket < 0) {
        int err = errno;
        LogPrint(LOG_ERR, "socket() failed (errno=%d)", err);
        errno = err;   // callers report it too
        return false;
    }
    if (bind(m_fdSocket, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0) {
        int err = errno;
        LogPrint(LOG_ERR, "bind() failed (errno=%d)", err);
        close(m_fdSocket);
        m_fdSocket = -1;
        errno = err;
        return false;
    }
    qxNoteSocketFile(szFileName, m_oFile);
    m_szFileName = strdup(szFileName);
    if (m_szFileName == nullptr) {
        LogPrint(LOG_ERR, "socket() failed (errno=%d)", ENOMEM);
        close(m_fdSocket);
        m_fdSocket = -1;
        qxRemoveSocketFile(szFileName, m_oFile);
        return false;
    }
    // Peers of the service are its own group; bind leaves the mode to the umask.
    if (chmod(szFileName, 0660) != 0) {
        int err = errno;
        LogPrint(LOG_ERR, "chmod() failed (errno=%d)", err);
        Destroy();
        errno = err;
        return false;
    }
    return true;
}

bool CEventLogSocket::CreateUnique(const char* szPrefix)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    enum { RANDOM = 10, TRIES = 100 };
    Destroy();
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    size_t prefix = szPrefix == nullptr ? 0 : strlen(szPrefix);
    if (prefix == 0 || prefix + RANDOM >= sizeof addr.sun_path) {
        LogPrint(LOG_ERR, "socket path too long or empty (%zu characters)", prefix + RANDOM);
        errno = ENAMETOOLONG;
        return false;
    }
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, szPrefix, prefix);

    m_fdSocket = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_fdSocket < 0) {
        int err = errno;
        LogPrint(LOG_ERR, "socket() failed (errno=%d)", err);
        errno = err;
        return false;
    }
    // bind gives the file the mode of the unbound socket less the umask:
    // there is no moment at which anybody else may send to it.
    int err = 0;
    if (fchmod(m_fdSocket, 0600) != 0) {
        err = errno;
        LogPrint(LOG_ERR, "fchmod() failed (errno=%d)", err);
    }
    for (int attempt = 0; err == 0 && attempt < TRIES; ++attempt) {
        unsigned char noise[RANDOM];
        ssize_t got;
        do {
            got = getrandom(noise, sizeof noise, 0);
        } while (got < 0 && errno == EINTR);
        if (got != static_cast<ssize_t>(sizeof noise)) {
            err = got < 0 ? errno : EIO;
            LogPrint(LOG_ERR, "getrandom() failed (errno=%d)", err);
            break;
        }
        for (size_t i = 0; i < RANDOM; ++i)
            addr.sun_path[prefix + i] = letters[noise[i] % (sizeof letters - 1)];
        if (bind(m_fdSocket, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) == 0) {
            qxNoteSocketFile(addr.sun_path, m_oFile);
            m_szFileName = strdup(addr.sun_path);
            if (m_szFileName != nullptr)
                return true;
            err = ENOMEM;
            qxRemoveSocketFile(addr.sun_path, m_oFile);
            LogPrint(LOG_ERR, "socket() failed (errno=%d)", err);
            break;
        }
        err = errno;
        if (err == EADDRINUSE)
            err = 0;   // somebody's name: try another
        else
            LogPrint(LOG_ERR, "bind() failed (errno=%d)", err);
    }
    if (err == 0) {
        err = EADDRINUSE;
        LogPrint(LOG_ERR, "bind() failed (errno=%d)", err);
    }
    close(m_fdSocket);
    m_fdSocket = -1;
    errno = err;
    return false;
}

bool CEventLogSocket::Destroy()
{
    if (m_fdSocket >= 0) {
        close(m_fdSocket);
        m_fdSocket = -1;
    }
    if (m_szFileName != nullptr) {
        qxRemoveSocketFile(m_szFileName, m_oFile);
        free(m_szFileName);
        m_szFileName = nullptr;
    }
    return true;
}

bool CEventLogSocket::Read(void* pbBuffer, int* pcbBuffer, struct sockaddr* psAddr, int* pcbAddr)
{
    if (pcbBuffer == nullptr)
        return false;
    int size = *pcbBuffer;
    *pcbBuffer = 0;
    if (pbBuffer == nullptr || size < 0)
        return false;
    if (waitFor(m_fdSocket, false, m_nTimeout) <= 0)
        return false;
    socklen_t addrLen = 0;
    if (psAddr != nullptr && pcbAddr != nullptr && *pcbAddr > 0)
        addrLen = static_cast<socklen_t>(*pcbAddr);
    ssize_t n;
    do {
        n = recvfrom(m_fdSocket, pbBuffer, static_cast<size_t>(size), MSG_DONTWAIT, addrLen > 0 ? psAddr : nullptr,
                     addrLen > 0 ? &addrLen : nullptr);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        LogPrint(LOG_ERR, "recvfrom() failed (errno=%d)", errno);
        return false;
    }
    if (psAddr != nullptr && pcbAddr != nullptr && *pcbAddr > 0)
        *pcbAddr = static_cast<int>(addrLen);
    *pcbBuffer = static_cast<int>(n);
    return true;
}

bool CEventLogSocket::Write(const void* pbBuffer, int cbBuffer, const struct sockaddr* psAddr, int cbAddr)
{
    if (pbBuffer == nullptr || cbBuffer < 0 || psAddr == nullptr || cbAddr <= 0)
        return false;
    if (waitFor(m_fdSocket, true, m_nTimeout) <= 0)
        return false;
    ssize_t n;
    do {
        n = sendto(m_fdSocket, pbBuffer, static_cast<size_t>(cbBuffer), MSG_DONTWAIT | MSG_NOSIGNAL, psAddr,
                   static_cast<socklen_t>(cbAddr));
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        int err = errno;
        LogPrint(LOG_ERR, "sendto() failed (errno=%d)", err);
        errno = err;   // the caller logs it too
        return false;
    }
    return n == cbBuffer;
}

void CEventLogSocket::Drain()
{
    if (m_fdSocket < 0)
        return;
    char scrap[512];
    for (;;) {
        // One call removes a whole datagram, even one longer than scrap. An empty one returns 0
        // and the loop goes on.
        ssize_t n = recv(m_fdSocket, scrap, sizeof scrap, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        // An empty queue ends the loop here, with EAGAIN.
        if (n < 0)
            return;
    }
}
