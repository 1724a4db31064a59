// The cage service's request handling: one datagram at a time, arguments
// gathered per sender, one reply to the sender of the command.
#ifndef QX_CAGSVC_SERVICE_H
#define QX_CAGSVC_SERVICE_H

#include "cagecmd.h"
#include "cages.h"
#include "download.h"
#include "firmware.h"
#include "requests.h"
#include "socket.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <sys/un.h>

class CCageService : public CRequestService {
public:
    CCageService(CEventLogSocket& socket, CCages& cages, CDownload& download, CFirmware& firmware);

    // Rebuilds the cage table when the last rebuild is more than 30 seconds
    // old (the first call always does).
    void RefreshData();

private:
    // One command of the protocol: its arguments, and what answers it.
    struct CommandEntry {
        int32_t code;
        CommandShape shape;
        void (*run)(CCageService& service, const ServiceRequest& request);
    };
    static const CommandEntry kCommands[];
    static CommandShape ShapeOf(int32_t code);

    void Run(const ServiceRequest& request) override;
    void Served(Assembled what) override;
    void ReplyInfo(const std::string& sender);
    void ReplyDownloadText(int32_t code, const std::string& sender);
    void SetUrl(const char* text, const std::string& sender);
    void SetUpdate(int32_t guard, const std::string& sender);

    CCages& m_oCages;
    CDownload& m_oDownload;
    CFirmware& m_oFirmware;
    time_t m_tLastRefresh;
    unsigned char m_pbSendBuffer[CAGE_REPLY_MAX];
};

#endif
