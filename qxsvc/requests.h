// The request side of the datagram services (event collector, cage and
// tattoo services): a command code in one 4-byte datagram, then its
// arguments, each in a datagram of its own from the same sender, and the
// replies back to that sender. Several clients may have commands open at
// once; an argument counts only for its own sender's command, and a command
// whose arguments stop coming is forgotten after the socket's time-out.
#ifndef QX_SVC_REQUESTS_H
#define QX_SVC_REQUESTS_H

#include "socket.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <sys/un.h>
#include <vector>

// What follows a command's code: int32 arguments (at most two), then
// perhaps one text of 1 to textMax bytes.
struct CommandShape {
    bool known = false;   // a command of the service at all
    int nInts = 0;
    bool text = false;
};

struct RequestRules {
    CommandShape (*shape)(int32_t code);
    // The longest text argument; 0 when no command takes one.
    int textMax;
    // A datagram of the wrong length from a sender with an open command
    // leaves that command waiting (else it ends it).
    bool badLengthKeepsCommand;
    // The warnings of the datagrams that are dropped: a command of the
    // wrong length (its length), an argument of the wrong length (its
    // length, then the command), a text of the wrong length (the same).
    const char* badCommand;
    const char* badArgument;
    const char* badText;
};

// A command with every argument it takes.
struct ServiceRequest {
    std::string sender;   // the sender's address bytes
    int32_t code = 0;
    int32_t ints[2] = {0, 0};
    const char* text = nullptr;   // NUL-terminated; valid until the next datagram
};

// What one datagram came to.
enum class Assembled {
    Nothing,             // kept as part of an open command, or nothing to do
    Request,             // a whole request
    BadCommandLength,    // a code datagram that is not 4 bytes
    BadArgumentLength,   // an argument of the wrong length for the open command (its code in request.code)
    UnknownCommand,      // a code the service does not know (in request.code)
};

class CRequestAssembly {
public:
    CRequestAssembly(CEventLogSocket& socket, const RequestRules& rules);

    // Waits at most the socket's time-out for one datagram and takes it.
    // *length is the datagram's length (0 when none came).
    Assembled Receive(ServiceRequest& request, int* length);
    // One datagram from the sender at from/fromLength.
    Assembled Take(const void* data, int length, const struct sockaddr_un& from, int fromLength,
                   ServiceRequest& request);

    void Reply(const void* data, int length, const std::string& sender);
    void ReplyInt(int32_t value, const std::string& sender);
    void ReplyBool(bool value, const std::string& sender);

private:
    struct Pending {
        ServiceRequest request;
        int nInts;   // int32 arguments received
        std::chrono::steady_clock::time_point since;
    };
    enum { MAX_PENDING = 64 };

    void Expire();
    Assembled Argument(Pending pending, const void* data, int length, ServiceRequest& request);
    Assembled Command(const void* data, int length, const std::string& sender, ServiceRequest& request);

    CEventLogSocket& m_oSocket;
    RequestRules m_sRules;
    std::vector<Pending> m_vPending;
    std::vector<char> m_vBuffer;
    std::string m_sText;
};

// A service over the assembly: each datagram is taken, the warnings of the
// rules are logged, and a whole request goes to Run.
class CRequestService {
public:
    // Waits at most the socket's time-out for one datagram and handles it.
    void ServeOnce();
    // One datagram from the sender at from/fromLength.
    void Handle(const void* data, int length, const struct sockaddr_un& from, int fromLength);

protected:
    CRequestService(CEventLogSocket& socket, const RequestRules& rules);
    virtual ~CRequestService() = default;
    virtual void Run(const ServiceRequest& request) = 0;
    // After a datagram that ended a request, whether it was run or dropped
    // (not after one that is kept for an open command).
    virtual void Served(Assembled) {}

    CRequestAssembly m_oRequests;

private:
    void Serve(Assembled what, int length, const ServiceRequest& request);

    RequestRules m_sRules;
};

#endif
