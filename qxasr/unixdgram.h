// UnixDgramSocket: one AF_UNIX datagram socket bound to a path name, used by
// the restart service (its listening socket) and by the restart parameter
// functions (the socket the service's answer comes back to). Nothing is
// thrown or logged here: a failure leaves its text in the object, which the
// caller logs through get_error().
#ifndef QX_UNIXDGRAM_H
#define QX_UNIXDGRAM_H

#include "socketfile.h"

#include <string>
#include <ctime>

// "UnixDgramSocket Class: ", the head of every error text.
extern const char UDClassname[];

// What recv_from answers besides a received length.
enum {
    UDS_RECV_ERROR = -1,   // the receive failed (error text set)
    UDS_RECV_NONE = -2     // non-blocking and nothing queued (error text unchanged)
};

class UnixDgramSocket {
public:
    UnixDgramSocket();
    // Closes the socket and removes the file it is bound to, unless another
    // process bound that name since (or this is a forked copy).
    ~UnixDgramSocket();
    UnixDgramSocket(const UnixDgramSocket&) = delete;
    UnixDgramSocket& operator=(const UnixDgramSocket&) = delete;

    // Binds a new socket to path; size is the path's size with its NUL and
    // may be at most 107. A leftover socket file of that name is removed
    // first (any other kind of file is left alone, and the bind then fails).
    // The bound file gets mode 0660.
    bool create(const char* path, int size);
    bool set_nonblocking_mode();
    // Sends one datagram of len bytes to the socket bound at dest. A length
    // above the system's default send-buffer size is refused.
    bool send_to(const char* dest, const void* data, unsigned len);
    // Zeroes the buffer and receives one datagram into it. Returns the
    // datagram's length, which is larger than size when the datagram did not
    // fit (the rest is lost); UDS_RECV_NONE or UDS_RECV_ERROR otherwise. When
    // from is given it receives the path the sender is bound to ("" for an
    // unnamed sender); arrived, when given, the wall-clock time the datagram
    // was queued (zero unless stampArrivals was called before it was sent).
    int recv_from(void* buf, unsigned size, std::string* from = nullptr, struct timespec* arrived = nullptr);
    // From now on the kernel stamps every datagram with the time it is
    // queued, so that a receiver can tell how long a request waited.
    bool stampArrivals();
    // Waits at most sec seconds and usec microseconds until a datagram is
    // queued: 0 then, 1 after the time-out, a signal or a failed wait.
    int wait_msg(int sec, int usec);

    const char* get_error() const { return error; }
    int descriptor() const { return sockfd; }
    const std::string& name() const { return sockname; }

private:
    void setError(const char* format, ...) __attribute__((format(printf, 2, 3)));

    int sockfd;
    std::string sockname;
    QxSocketFile bound;   // the file the bind made
    char error[200];
};

#endif
