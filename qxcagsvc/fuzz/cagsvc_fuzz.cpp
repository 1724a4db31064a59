// Fuzz target of the cage service's datagrams: a sequence of datagrams from
// a few senders against two cages of the stand-in disk library. Input, per
// datagram: a byte whose low two bits pick the sender, whose next two bits
// pick how much of its address the kernel reports and whose top bit asks
// for a long datagram; a length byte (mod 9, or as it stands when long);
// then the bytes.
//
// A download stays running for the whole run (against a loopback socket
// that never answers), so a URL from the input is refused like any URL
// that comes while a transfer runs, and nothing ever leaves the machine.
#include "fakehdd.h"
#include "fuzzroot.h"
#include "log.h"
#include "qxpaths.h"
#include "rootpath.h"
#include "service.h"

#include <arpa/inet.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>

namespace {

CEventLogSocket* server;
CDownload* download;
struct sockaddr_un senders[4];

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

} // namespace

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
    for (int i = 0; i < 4; ++i) {
        memset(&senders[i], 0, sizeof senders[i]);
        senders[i].sun_family = AF_UNIX;
        snprintf(senders[i].sun_path, sizeof senders[i].sun_path, "%s/var/qxserver/client%d", root.c_str(), i);
    }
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
    size_t at = 0;
    while (at + 2 <= size) {
        const struct sockaddr_un& from = senders[data[at] & 3];
        int full = static_cast<int>(offsetof(sockaddr_un, sun_path) + strlen(from.sun_path) + 1);
        // Named, unnamed (the family alone), nothing, or the whole structure.
        const int lengths[] = {full, static_cast<int>(sizeof(sa_family_t)), 0, static_cast<int>(sizeof from)};
        int fromLength = lengths[(data[at] >> 2) & 3];
        size_t length = (data[at] & 0x80) ? data[at + 1] * 3u : data[at + 1] % 9u;
        at += 2;
        if (length > size - at)
            length = size - at;
        service.Handle(data + at, static_cast<int>(length), from, fromLength);
        at += length;
    }
    return 0;
}
