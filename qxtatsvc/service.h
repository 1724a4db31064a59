// The tattoo service's request handling: one datagram at a time, an
// argument taken only from its own command's sender, one reply to that
// sender.
#ifndef QX_TATSVC_SERVICE_H
#define QX_TATSVC_SERVICE_H

#include "requests.h"
#include "socket.h"
#include "tattoocmd.h"

#include <cstdint>
#include <string>
#include <sys/un.h>

class CTattooService {
public:
    explicit CTattooService(CEventLogSocket& socket);

    // Waits at most the socket's time-out for one datagram and handles it.
    void ServeOnce();
    // One datagram from the sender at from/fromLength.
    void Handle(const void* data, int length, const struct sockaddr_un& from, int fromLength);

private:
    void Serve(Assembled what, int length, const ServiceRequest& request);
    void Run(int32_t code, int32_t argument, const std::string& sender);
    void ReplyText(bool (*get)(int, char*, int*), int32_t index, const std::string& sender);

    CRequestAssembly m_oRequests;
    char m_pbSendBuffer[TAT_REPLY_MAX];
};

#endif
