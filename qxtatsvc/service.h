// The tattoo service's request handling: one datagram at a time, an
// argument taken only from its own command's sender, one reply to that
// sender.
#ifndef QX_TATSVC_SERVICE_H
#define QX_TATSVC_SERVICE_H

#include "socket.h"
#include "tattoocmd.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <sys/un.h>
#include <vector>

class CTattooService {
public:
    explicit CTattooService(CEventLogSocket& socket);

    // Waits at most the socket's time-out for one datagram and handles it.
    void ServeOnce();
    // One datagram from the sender at from/fromLength.
    void Handle(const void* data, int length, const struct sockaddr_un& from, int fromLength);

private:
    // A command waiting for its argument. Several agents may talk at once,
    // so only its own sender's next datagram is its argument.
    struct Pending {
        std::string sender;
        int32_t code;
        std::chrono::steady_clock::time_point since;
    };
    enum { MAX_PENDING = 64 };

    void Run(int32_t code, int32_t argument, const std::string& sender);
    void ReplyInt(int32_t value, const std::string& sender);
    void ReplyBool(bool value, const std::string& sender);
    void ReplyText(bool (*get)(int, char*, int*), int32_t index, const std::string& sender);
    void Reply(const void* data, int length, const std::string& sender);

    CEventLogSocket& m_oSocket;
    std::vector<Pending> m_vPending;
    char m_pbSendBuffer[TAT_REPLY_MAX];
};

#endif
