// The collector protocol: a client sends a 4-byte command code and, for
// codes 2 to 12, a 4-byte row; the reply goes back to the sender's socket.
#ifndef QX_COLLECTOR_H
#define QX_COLLECTOR_H

#include "eventcache.h"
#include "requests.h"
#include "socket.h"

#include <cstdint>
#include <string>

enum EventCollectorCommand {
    EVC_GET_COUNT = 1,
    EVC_GET_DATE = 2,
    EVC_GET_DESCRIPTION = 3,
    EVC_GET_TRAPID = 4,
    EVC_GET_VARBIND1 = 5,
    EVC_GET_VARBIND8 = 12
};

// The collector's socket path, fixed: "/var/qxserver/qxevcsvc.socket".
extern const char* const EVC_SOCKET_PATH;

class CEventCollector {
public:
    CEventCollector(CEventLogSocket& socket, CEventLogCache& cache);

    // Waits at most the socket's time-out for one datagram and handles it.
    void ServeOnce();
    // One datagram from the sender at from/fromLength.
    void Handle(const void* data, int length, const struct sockaddr_un& from, int fromLength);

private:
    void Serve(Assembled what, int length, const ServiceRequest& request);
    void Answer(int32_t code, int32_t row, const std::string& sender);

    CEventLogCache& m_oCache;
    CRequestAssembly m_oRequests;
    char m_pbSendBuffer[4096];
};

#endif
