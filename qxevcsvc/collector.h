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

class CEventCollector : public CRequestService {
public:
    CEventCollector(CEventLogSocket& socket, CEventLogCache& cache);

private:
    void Run(const ServiceRequest& request) override;
    void Answer(int32_t code, int32_t row, const std::string& sender);

    CEventLogCache& m_oCache;
    char m_pbSendBuffer[4096];
};

#endif
