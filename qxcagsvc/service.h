// The cage service's request handling: one datagram at a time, arguments
// gathered per sender, one reply to the sender of the command.
#ifndef QX_CAGSVC_SERVICE_H
#define QX_CAGSVC_SERVICE_H

#include "cagecmd.h"
#include "cages.h"
#include "download.h"
#include "firmware.h"
#include "socket.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <sys/un.h>
#include <vector>

class CCageService {
public:
    CCageService(CEventLogSocket& socket, CCages& cages, CDownload& download, CFirmware& firmware);

    // Waits at most the socket's time-out for one datagram and handles it.
    void ServeOnce();
    // One datagram from the sender at from/fromLength.
    void Handle(const void* data, int length, const struct sockaddr_un& from, int fromLength);
    // Rebuilds the cage table when the last rebuild is more than 30 seconds
    // old (the first call always does).
    void RefreshData();

private:
    // A command whose arguments have not all come yet. Only its own sender's
    // datagrams count as its arguments: several agents may talk at once.
    struct Pending {
        std::string sender;
        int32_t code;
        int nInts;               // int32 arguments received
        int32_t ints[2];
        std::chrono::steady_clock::time_point since;
    };
    enum { MAX_PENDING = 64 };

    void Expire();
    void Command(int32_t code, const std::string& sender);
    void Argument(Pending pending, const void* data, int length);
    void Run(int32_t code, const int32_t* ints, const char* text, const std::string& sender);
    void ReplyInt(int32_t value, const std::string& sender);
    void ReplyBool(bool value, const std::string& sender);
    void Reply(const void* data, int length, const std::string& sender);

    CEventLogSocket& m_oSocket;
    CCages& m_oCages;
    CDownload& m_oDownload;
    CFirmware& m_oFirmware;
    std::vector<Pending> m_vPending;
    time_t m_tLastRefresh;
    char m_szTemp[CAGE_TEXT_MAX + 1];
    unsigned char m_pbSendBuffer[CAGE_REPLY_MAX];
};

#endif
