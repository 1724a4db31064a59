/* The floor of an agent that asks a service: a static program that makes the
 * agent's exchange with the running service (the datagrams it sends, the
 * answers it waits for), prints a three-line answer and exits.
 *
 * Usage: qxsvcfloor SERVICE-SOCKET PRIVATE-PREFIX STEP...
 *   STEP: sHEX  send the bytes HEX (two digits a byte) to the service
 *         r     wait at most 15 s for one datagram
 * The private socket is PRIVATE-PREFIX followed by ten random letters, mode
 * 0600 from the start, and is removed before the program ends. Exit status
 * 0 when every answer came, 1 otherwise. */
#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

static int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

static int bindUnique(int fd, const char* prefix, struct sockaddr_un* self)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    size_t n = strlen(prefix);
    if (n + 10 >= sizeof self->sun_path)
        return -1;
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char noise[10];
        if (getrandom(noise, sizeof noise, 0) != (ssize_t)sizeof noise)
            return -1;
        memset(self, 0, sizeof *self);
        self->sun_family = AF_UNIX;
        memcpy(self->sun_path, prefix, n);
        for (int i = 0; i < 10; ++i)
            self->sun_path[n + (size_t)i] = letters[noise[i] % (sizeof letters - 1)];
        if (bind(fd, (struct sockaddr*)self, sizeof *self) == 0)
            return 0;
        if (errno != EADDRINUSE)
            return -1;
    }
    return -1;
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        fputs("usage: qxsvcfloor SERVICE-SOCKET PRIVATE-PREFIX STEP...\n", stderr);
        return 2;
    }
    struct sockaddr_un service;
    memset(&service, 0, sizeof service);
    service.sun_family = AF_UNIX;
    if (strlen(argv[1]) >= sizeof service.sun_path)
        return 2;
    strcpy(service.sun_path, argv[1]);

    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un self;
    if (fd < 0 || fchmod(fd, 0600) != 0 || bindUnique(fd, argv[2], &self) != 0)
        return 1;
    int ok = 1;
    unsigned char buffer[4096];
    for (int i = 3; ok && i < argc; ++i) {
        const char* step = argv[i];
        if (step[0] == 's') {
            size_t n = 0;
            for (const char* p = step + 1; p[0] != '\0' && p[1] != '\0' && n < sizeof buffer; p += 2) {
                int hi = hexValue(p[0]), lo = hexValue(p[1]);
                if (hi < 0 || lo < 0)
                    return 2;
                buffer[n++] = (unsigned char)(hi * 16 + lo);
            }
            ok = sendto(fd, buffer, n, MSG_NOSIGNAL, (struct sockaddr*)&service, sizeof service) == (ssize_t)n;
        } else if (step[0] == 'r') {
            struct pollfd p = {fd, POLLIN, 0};
            int ready;
            do {
                ready = poll(&p, 1, 15000);
            } while (ready < 0 && errno == EINTR);
            ok = ready > 0 && recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) >= 0;
        }
    }
    close(fd);
    unlink(self.sun_path);
    fputs(".1.3.6.1.4.1.47319.2.23.99.1.0\ninteger\n1\n", stdout);
    return ok ? 0 : 1;
}
