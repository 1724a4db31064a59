// Fuzz target of the cage service's datagrams: a sequence of datagrams
// (fuzzdgram.h, long ones included, for the text arguments) from a few
// senders against two cages of the stand-in disk library.
//
// A download stays running for the whole run (against a loopback socket
// that never answers), so a URL from the input is refused like any URL
// that comes while a transfer runs, and nothing ever leaves the machine.
#include "fakehdd.h"
#include "fuzzdgram.h"
#include "fuzzroot.h"
#include "log.h"
#include "qxpaths.h"
#include "rootpath.h"
#include "service.h"

#include <arpa/inet.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>

namespace {

CEventLogSocket* server;
CDownload* download;
fuzzdgram::Senders senders;

// A listening socket nobody accepts on: a transfer to it waits for ever.
std::string silentUrl()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in addr;
    memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (fd < 0 || bind(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0 ||
        getsockname(fd, reinterpret_cast<struct sockaddr*>(&addr), &length) != 0)
        abort();
    return "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/image.bin";
}

}   // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::string& root = fuzzroot::make({"var/qxserver"});
    setLogSink(fuzzroot::quietSink);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    g_fakeHdd.cages = {fakeCage(0x10, {0, 1, 2}), fakeCage(0x20, {4, 5, 6, 7, 8, 9, 10, 11})};
    download = new CDownload;
    CDownload::SetTimeouts(30, 1000000);
    if (!download->SetUrl(silentUrl().c_str(), false))
        abort();
    server = new CEventLogSocket;
    if (!server->Create(qxPath(kCageSocket).c_str()))
        abort();
    fuzzdgram::makeSenders(root, senders);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        std::lock_guard<std::mutex> lock(g_fakeHddLock);
        g_fakeHdd.calls.clear();
        g_fakeHdd.image.clear();
    }
    CCages cages;
    CFirmware firmware;
    CCageService service(*server, cages, *download, firmware);
    service.RefreshData();
    fuzzdgram::feed(data, size, senders, true,
                    [&](const void* bytes, int length, const struct sockaddr_un& from, int fromLength) {
                        service.Handle(bytes, length, from, fromLength);
                    });
    return 0;
}
