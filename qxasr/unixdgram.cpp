/*
 * Binds, sends from and reads one AF_UNIX datagram socket, keeping its descriptor, its path and a
 * record of the file the bind made. create has to succeed first, because the other calls work on
 * the descriptor it stores. A receiver waits in wait_msg, takes the datagram with recv_from, and
 * can hand the sender path it got there to send_to as the destination of its answer. Failures are
 * formatted into one shared error buffer: a later one overwrites an earlier one, and a success
 * does not clear it.
 */
#include "unixdgram.h"

#include "rootpath.h"
#include "qxpaths.h"

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

const char UDClassname[] = "UnixDgramSocket Class: ";

namespace {

// The longest path a name may have: sun_path holds 108 bytes with the NUL,
// and the suite keeps one byte spare.
const int kMaxNameSize = 107;

// The system's default socket send-buffer size, 0 when it cannot be read.
unsigned long defaultSendBuffer()
{
    std::string path = qxPath(kSocketSendBufferFile);
    FILE* f = fopen(path.c_str(), "re");
    if (f == nullptr)
        return 0;
    unsigned long size = 0;
    // Only a converted number counts; an empty or non-numeric file ends as 0, which send_to takes
    // as "no limit known".
    if (fscanf(f, "%lu", &size) != 1)
        size = 0;
    (void)fclose(f);   // read only
    return size;
}

bool fillAddress(const char* path, struct sockaddr_un* addr, socklen_t* length)
{
    size_t n = strlen(path);
    // One byte of sun_path stays free for the NUL, so a path of 107 bytes fits and one of 108 is
    // refused.
    if (n >= sizeof addr->sun_path)
        return false;
    memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    // The NUL is not copied, as the memset already put it there; the length handed back counts the
    // path bytes without it.
    memcpy(addr->sun_path, path, n);
    *length = static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + n);
    return true;
}

}   // namespace

UnixDgramSocket::UnixDgramSocket() : sockfd(-1)
{
    error[0] = '\0';
}

UnixDgramSocket::~UnixDgramSocket()
{
    if (sockfd >= 0)
        close(sockfd);
    // sockname is set only at the end of a successful create, so an object that never bound has no
    // file to remove.
    if (!sockname.empty())
        qxRemoveSocketFile(sockname.c_str(), bound);
}

void UnixDgramSocket::setError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // Text beyond 199 characters is cut off, and the buffer stays terminated.
    vsnprintf(error, sizeof error, format, args);
    va_end(args);
}

bool UnixDgramSocket::create(const char* path, int size)
{
    // A path of 106 characters passes (106 + 1 = 107) and one of 107 does not. This is also why
    // the result of fillAddress need not be looked at below.
    if (path == nullptr || size > kMaxNameSize || strlen(path) + 1 > static_cast<size_t>(kMaxNameSize)) {
        setError("%s socket name length exceeded the limit: %d chars\n", UDClassname, kMaxNameSize + 1);
        return false;
    }
    // Only a leftover socket goes: a file of any other kind is not ours.
    struct stat st;
    if (lstat(path, &st) == 0 && S_ISSOCK(st.st_mode))
        unlink(path);

    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        setError("%s can't create socket (%s)\n", UDClassname, strerror(errno));
        return false;
    }
    struct sockaddr_un addr;
    socklen_t length = 0;
    fillAddress(path, &addr, &length);
    if (bind(fd, reinterpret_cast<struct sockaddr*>(&addr), length) != 0) {
        // The text is built before close, which could change errno.
        setError("%s can't bind an address to the socket (%s)\n", UDClassname, strerror(errno));
        close(fd);
        return false;
    }
    chmod(path, 0660);
    // The old socket is given up only now that the new one is bound, so a failed socket or bind
    // call leaves the object's descriptor and name as they were.
    if (sockfd >= 0)
        close(sockfd);
    // When the same path is bound again, the file there is already the new one and must stay. The
    // old file has to go before the next call replaces the record in bound.
    if (!sockname.empty() && sockname != path)
        qxRemoveSocketFile(sockname.c_str(), bound);
    qxNoteSocketFile(path, bound);
    sockfd = fd;
    sockname = path;
    return true;
}

bool UnixDgramSocket::set_nonblocking_mode()
{
    int flags = fcntl(sockfd, F_GETFL);
    // The flags are read first and O_NONBLOCK is added to them, so that the others are kept.
    if (flags < 0 || fcntl(sockfd, F_SETFL, flags | O_NONBLOCK) != 0) {
        setError("%s could not set unblocking mode (%s)\n", UDClassname, strerror(errno));
        return false;
    }
    return true;
}

bool UnixDgramSocket::send_to(const char* dest, const void* data, unsigned len)
{
    unsigned long limit = defaultSendBuffer();
    // With a limit of 212992, a message of 212992 bytes goes on and one of 212993 is refused here.
    if (limit != 0 && len > limit) {
        setError("%s message length exceeded the limit: %lu bytes\n", UDClassname, limit);
        return false;
    }
    struct sockaddr_un addr;
    socklen_t length = 0;
    if (dest == nullptr || !fillAddress(dest, &addr, &length)) {
        setError("%s could not send message (%s)\n", UDClassname, strerror(ENAMETOOLONG));
        return false;
    }
    // Never blocks on a receiver that does not read: a full queue fails the send.
    ssize_t sent;
    do {
        sent =
            sendto(sockfd, data, len, MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<struct sockaddr*>(&addr), length);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0 || static_cast<unsigned>(sent) != len) {
        // A short send sets no errno, so EMSGSIZE supplies its text.
        setError("%s could not send message (%s)\n", UDClassname, strerror(sent < 0 ? errno : EMSGSIZE));
        return false;
    }
    return true;
}

bool UnixDgramSocket::stampArrivals()
{
    int on = 1;
    if (setsockopt(sockfd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0) {
        setError("%s could not stamp arrivals (%s)\n", UDClassname, strerror(errno));
        return false;
    }
    return true;
}

int UnixDgramSocket::recv_from(void* buf, unsigned size, std::string* from, struct timespec* arrived)
{
    // The buffer and the time are cleared before the receive, so they are zero even when nothing
    // arrives. from is touched only after a datagram was received.
    if (buf != nullptr)
        memset(buf, 0, size);
    if (arrived != nullptr) {
        arrived->tv_sec = 0;
        arrived->tv_nsec = 0;
    }
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    struct iovec iov;
    iov.iov_base = buf;
    iov.iov_len = size;
    // The union gives the byte buffer the alignment that the control message headers need.
    union {
        struct cmsghdr align;
        char bytes[CMSG_SPACE(sizeof(struct timespec))];
    } control;
    struct msghdr m;
    memset(&m, 0, sizeof m);
    m.msg_name = &addr;
    m.msg_namelen = sizeof addr;
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    m.msg_control = control.bytes;
    m.msg_controllen = sizeof control.bytes;
    // MSG_TRUNC: the datagram's own length, so that a longer one is seen.
    ssize_t n = recvmsg(sockfd, &m, MSG_TRUNC | MSG_CMSG_CLOEXEC);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return UDS_RECV_NONE;
        setError("%s could not receive msg (%s)\n", UDClassname, strerror(errno));
        return UDS_RECV_ERROR;
    }
    if (arrived != nullptr) {
        for (struct cmsghdr* c = CMSG_FIRSTHDR(&m); c != nullptr; c = CMSG_NXTHDR(&m, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_TIMESTAMPNS &&
                c->cmsg_len >= CMSG_LEN(sizeof(struct timespec)))
                memcpy(arrived, CMSG_DATA(c), sizeof(struct timespec));
        }
    }
    if (from != nullptr) {
        from->clear();
        socklen_t addrLength = m.msg_namelen;
        // The address length includes the family field, so that part is taken off. An unnamed
        // sender leaves no path bytes, and a name starting with NUL is an abstract one; from stays
        // empty for both.
        size_t pathBytes = addrLength > offsetof(struct sockaddr_un, sun_path)
                               ? addrLength - offsetof(struct sockaddr_un, sun_path)
                               : 0;
        if (pathBytes > sizeof addr.sun_path)
            pathBytes = sizeof addr.sun_path;
        if (pathBytes > 0 && addr.sun_path[0] != '\0')
            from->assign(addr.sun_path, strnlen(addr.sun_path, pathBytes));
    }
    return n > 0x7fffffff ? 0x7fffffff : static_cast<int>(n);
}

int UnixDgramSocket::wait_msg(int sec, int usec)
{
    struct pollfd p;
    p.fd = sockfd;
    p.events = POLLIN;
    p.revents = 0;
    // 2 s and 500000 us make 2500 ms. Fractions of a millisecond are dropped, so 0 s and 999 us
    // poll without waiting. Negative parts count as 0, because poll would take a negative time-out
    // as "wait for ever".
    long long ms = static_cast<long long>(sec < 0 ? 0 : sec) * 1000 + (usec < 0 ? 0 : usec) / 1000;
    if (ms > 0x7fffffff)
        ms = 0x7fffffff;
    int rc = poll(&p, 1, static_cast<int>(ms));
    if (rc <= 0) {
        setError("%s there's no msg to receive\n", UDClassname);
        return 1;
    }
    // poll also returns for error conditions alone, which leave nothing to read.
    if ((p.revents & POLLIN) == 0) {
        setError("%s socket not in the read set\n", UDClassname);
        return 1;
    }
    return 0;
}
