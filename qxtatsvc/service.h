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

class CTattooService : public CRequestService {
public:
    explicit CTattooService(CEventLogSocket& socket);

private:
    void Run(const ServiceRequest& request) override;
    void ReplyText(bool (*get)(int, char*, int*), int32_t index, const std::string& sender);

    char m_pbSendBuffer[TAT_REPLY_MAX];
};

#endif
