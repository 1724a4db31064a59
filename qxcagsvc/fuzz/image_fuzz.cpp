// Fuzz target of a downloaded firmware image, from the web server's answer
// to the drive: the input is the whole answer (status line, headers, body)
// that a loopback server sends for the download. A completed download is
// then applied to a disk of the simulated bus through the disk library.
//
// What must hold: a completed download holds a non-empty image, a failed
// one holds none; an update reports back; the bus still reads with its
// adapter and its disk afterwards.
#include "download.h"
#include "firmware.h"
#include "fuzzroot.h"
#include "log.h"
#include "qxdrvsim.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// One connection at a time: reads the request's head, sends the answer of
// the current input and closes.
class AnswerServer {
public:
    void start()
    {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_in addr;
        memset(&addr, 0, sizeof addr);
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        if (m_listen < 0 || bind(m_listen, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0 ||
            listen(m_listen, 4) != 0 || getsockname(m_listen, reinterpret_cast<struct sockaddr*>(&addr), &length) != 0)
            abort();
        m_url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/fw.bin";
        std::thread(&AnswerServer::loop, this).detach();
    }
    const std::string& url() const { return m_url; }
    void set(const uint8_t* data, size_t size)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_answer.assign(reinterpret_cast<const char*>(data), size);
    }

private:
    void loop()
    {
        for (;;) {
            int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            std::string request;
            char buffer[2048];
            while (request.find("\r\n\r\n") == std::string::npos && request.size() < 16384) {
                struct pollfd p = {fd, POLLIN, 0};
                if (poll(&p, 1, 2000) <= 0)
                    break;
                ssize_t n = recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                request.append(buffer, static_cast<size_t>(n));
            }
            std::string answer;
            {
                std::lock_guard<std::mutex> hold(m_lock);
                answer = m_answer;
            }
            size_t sent = 0;
            while (sent < answer.size()) {
                ssize_t n = send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                sent += static_cast<size_t>(n);
            }
            shutdown(fd, SHUT_RDWR);
            close(fd);
        }
    }

    int m_listen = -1;
    std::string m_url;
    std::mutex m_lock;
    std::string m_answer;
};

AnswerServer* server;
CDownload* download;
CFirmware* firmware;

void storeBus()
{
    qxdrvsim::State bus;
    qxdrvsim::Adapter a;
    a.type = 1;
    a.name = "HBA";
    bus.adapters.push_back(a);
    qxdrvsim::Unit u;
    u.target = 1;
    u.fwRev = "A100";
    u.serial = "S1";
    bus.units.push_back(u);
    if (qxdrvsim::store(bus) != 0)
        abort();
}

}   // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzroot::make({"var/qxserver/platform"});
    setLogSink(fuzzroot::quietSink);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    storeBus();
    server = new AnswerServer;
    server->start();
    download = new CDownload;
    CDownload::SetTimeouts(2, 2);
    firmware = new CFirmware;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    server->set(data, size);
    download->SetUrl(server->url().c_str(), true);
    if (download->GetSize() == 2) {
        if (download->GetStatus() != 0 || download->GetImage() == nullptr || download->GetImageSize() == 0)
            abort();
    } else if (download->GetSize() != 3 || download->GetImage() != nullptr || download->GetImageSize() != 0) {
        abort();
    }
    if (!firmware->SetUpdate(CFirmware::KEY, 1, 0, 0, 1, *download))
        return 0;
    if (!firmware->WaitIdle(10000) || firmware->GetStatus() != 0)
        abort();
    qxdrvsim::State bus;
    if (qxdrvsim::read(bus) != 0 || bus.adapters.size() != 1 || bus.units.size() != 1 ||
        qxdrvsim::findUnit(bus, 0, 0, 1) == nullptr)
        abort();
    return 0;
}
