/*
 * Answers HTTP requests on a loopback port from a table of canned routes. start opens the socket
 * and launches the accept thread, which hands each connection to a worker thread running handle.
 * Routes, recorded requests and the worker list are shared under m_mutex, so routes can be added
 * or replaced while the server runs. The loops that wait check m_stop at short intervals, which
 * lets the destructor join every thread.
 */
#include "httpserver.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qxtest {

namespace {

bool sendAll(int fd, const char* data, size_t length)
{
    while (length > 0) {
        // With MSG_NOSIGNAL, a client that hangs up early causes an error return here instead of a
        // SIGPIPE that would end the process.
        ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

}   // namespace

HttpServer::HttpServer() = default;

HttpServer::~HttpServer()
{
    // The acceptor is joined before the workers are collected, so no new worker can appear
    // afterwards.
    m_stop = true;
    if (m_acceptor.joinable())
        m_acceptor.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Swapped out under the lock but joined without it: handle takes the same mutex, and
        // joining while holding it could deadlock.
        workers.swap(m_workers);
    }
    for (auto& t : workers)
        t.join();
    if (m_listen >= 0)
        ::close(m_listen);
}

bool HttpServer::start()
{
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0)
        return false;
    struct sockaddr_in addr;
    memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname below reads back which one, for url to
    // use.
    addr.sin_port = 0;
    socklen_t length = sizeof addr;
    if (::bind(m_listen, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_listen, 16) != 0 ||
        ::getsockname(m_listen, reinterpret_cast<struct sockaddr*>(&addr), &length) != 0)
        return false;
    m_port = ntohs(addr.sin_port);
    m_acceptor = std::thread(&HttpServer::acceptLoop, this);
    return true;
}

std::string HttpServer::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

void HttpServer::serve(const std::string& path, const std::string& body)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Route route;
    route.body = body;
    m_routes[path] = route;
}

void HttpServer::stall(const std::string& path, const std::string& firstPart, size_t declaredLength)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Route route;
    route.body = firstPart;
    route.stalls = true;
    // A declared length above the part's size keeps the client waiting: 1000 declared with 10
    // bytes sent leaves 990 outstanding.
    route.declared = declaredLength;
    m_routes[path] = route;
}

void HttpServer::answer(const std::string& path, const std::string& response)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Route route;
    route.body = response;
    route.raw = true;
    m_routes[path] = route;
}

std::vector<std::string> HttpServer::requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

void HttpServer::acceptLoop()
{
    while (!m_stop) {
        struct pollfd p = {m_listen, POLLIN, 0};
        int r = ::poll(&p, 1, 50);
        if (r <= 0)
            continue;
        int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_workers.emplace_back(&HttpServer::handle, this, fd);
    }
}

void HttpServer::handle(int fd)
{
    std::string request;
    char buffer[4096];
    // Reading ends at the blank line after the headers, so a request body is not waited for.
    while (!m_stop && request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        struct pollfd p = {fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        request.append(buffer, static_cast<size_t>(n));
    }
    std::string target;
    size_t sp1 = request.find(' ');
    // The test for npos matters because npos + 1 wraps to 0 and would restart the search. For "GET
    // /a HTTP/1.0" the spaces are at 3 and 6, giving "/a".
    size_t sp2 = sp1 == std::string::npos ? sp1 : request.find(' ', sp1 + 1);
    if (sp2 != std::string::npos)
        target = request.substr(sp1 + 1, sp2 - sp1 - 1);

    // An absolute-form target is a proxy request: serve its path.
    std::string path = target;
    if (path.compare(0, 7, "http://") == 0) {
        size_t slash = path.find('/', 7);
        path = slash == std::string::npos ? "/" : path.substr(slash);
    }

    Route route;
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Recorded as sent, before the lookup, so unknown paths are listed too and proxy requests
        // keep their full form.
        m_requests.push_back(target);
        auto it = m_routes.find(path);
        if (it != m_routes.end()) {
            // A copy, so that sending needs no lock and a stalled reply does not block other
            // connections.
            route = it->second;
            found = true;
        }
    }

    if (!found) {
        static const char notFound[] =
            "HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found";
        sendAll(fd, notFound, sizeof notFound - 1);
    } else if (route.raw) {
        sendAll(fd, route.body.data(), route.body.size());
    } else {
        size_t length = route.stalls ? route.declared : route.body.size();
        std::string head =
            "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(length) +
            "\r\nConnection: close\r\n\r\n";
        if (sendAll(fd, head.data(), head.size()) && sendAll(fd, route.body.data(), route.body.size()) &&
            route.stalls) {
            // Holds the connection open without sending more until the server is destroyed.
            while (!m_stop)
                ::usleep(20000);
        }
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

}   // namespace qxtest
