// Datagram sequences of a fuzz input for the suite's datagram services:
// four sender addresses under the private root, and the input cut into
// datagrams. Per datagram: a byte whose low two bits pick the sender, whose
// next two bits pick how much of its address the kernel reports (named,
// the family alone, nothing, or the whole structure) and whose top bit,
// where the target takes long datagrams, asks for one; a length byte (mod
// 9, or three bytes per unit when long); then the bytes.
#ifndef QX_FUZZDGRAM_H
#define QX_FUZZDGRAM_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>

namespace fuzzdgram {

struct Senders {
    struct sockaddr_un address[4];
};

// client0..client3 in root/var/qxserver.
inline void makeSenders(const std::string& root, Senders& senders)
{
    for (int i = 0; i < 4; ++i) {
        struct sockaddr_un& a = senders.address[i];
        memset(&a, 0, sizeof a);
        a.sun_family = AF_UNIX;
        snprintf(a.sun_path, sizeof a.sun_path, "%s/var/qxserver/client%d", root.c_str(), i);
    }
}

// Calls handle(bytes, length, from, fromLength) for each datagram of the input.
template <typename Handle>
void feed(const uint8_t* data, size_t size, const Senders& senders, bool longDatagrams, Handle handle)
{
    size_t at = 0;
    while (at + 2 <= size) {
        const struct sockaddr_un& from = senders.address[data[at] & 3];
        int full = static_cast<int>(offsetof(sockaddr_un, sun_path) + strlen(from.sun_path) + 1);
        const int lengths[] = {full, static_cast<int>(sizeof(sa_family_t)), 0, static_cast<int>(sizeof from)};
        int fromLength = lengths[(data[at] >> 2) & 3];
        size_t length = longDatagrams && (data[at] & 0x80) ? data[at + 1] * 3u : data[at + 1] % 9u;
        at += 2;
        if (length > size - at)
            length = size - at;
        handle(data + at, static_cast<int>(length), from, fromLength);
        at += length;
    }
}

}   // namespace fuzzdgram

#endif
