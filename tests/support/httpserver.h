// A small HTTP/1.0 server on 127.0.0.1 for download tests. It serves fixed
// bodies by path, answers 404 for every other path, can stall in the middle
// of a body, can send any answer byte for byte (status line and headers
// too), and takes absolute-form requests ("GET http://host/path"), so that
// it also acts as a proxy for host names that do not resolve.
#ifndef QX_TEST_HTTPSERVER_H
#define QX_TEST_HTTPSERVER_H

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qxtest {

class HttpServer {
public:
    HttpServer();
    // Stops listening and ends every connection, stalled ones too.
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Starts listening on an ephemeral port; false when the socket fails.
    bool start();
    int port() const { return m_port; }
    // "http://127.0.0.1:PORT" + path.
    std::string url(const std::string& path) const;

    // path answers 200 with body.
    void serve(const std::string& path, const std::string& body);
    // path announces declaredLength bytes, sends the first part of them and
    // then sends nothing more until the server stops.
    void stall(const std::string& path, const std::string& firstPart, size_t declaredLength);
    // path answers exactly these bytes (status line, headers and body), then
    // the connection closes.
    void answer(const std::string& path, const std::string& response);

    // Request targets as they came, in order ("/a", "http://x.invalid/a").
    std::vector<std::string> requests() const;

private:
    struct Route {
        std::string body;
        bool stalls = false;
        bool raw = false;
        size_t declared = 0;
    };
    void acceptLoop();
    void handle(int fd);

    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_acceptor;
    mutable std::mutex m_mutex;
    std::map<std::string, Route> m_routes;
    std::vector<std::string> m_requests;
    std::vector<std::thread> m_workers;
};

}   // namespace qxtest

#endif
