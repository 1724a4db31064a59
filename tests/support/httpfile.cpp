// qxhttpfile: serves one file over HTTP on 127.0.0.1 until SIGTERM or SIGINT,
// for the demo's firmware download (the loopback server of the download
// tests, so that no web server has to be installed).
//
// Usage: qxhttpfile URL-PATH FILE
// Prints the file's URL ("http://127.0.0.1:PORT/URL-PATH") on one line once
// it is served.
#include "httpserver.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <pthread.h>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3 || argv[1][0] != '/') {
        fprintf(stderr, "usage: qxhttpfile URL-PATH FILE (URL-PATH starts with /)\n");
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        fprintf(stderr, "qxhttpfile: cannot read %s\n", argv[2]);
        return 1;
    }
    std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    // The signals are taken by sigwait below, in every thread of the server.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    qxtest::HttpServer server;
    if (!server.start()) {
        fprintf(stderr, "qxhttpfile: cannot listen on 127.0.0.1\n");
        return 1;
    }
    server.serve(argv[1], body);
    printf("%s\n", server.url(argv[1]).c_str());
    fflush(stdout);

    int signo = 0;
    sigwait(&stop, &signo);
    return 0;
}
