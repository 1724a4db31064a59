/*
 * Parses, prints and orders object identifiers held as lists of 32-bit arcs, and formats integers
 * and IPv4 addresses as text. The text functions return static buffers, so a caller must copy a
 * result it wants to keep past the next call.
 */
#include "oid.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>

SnmpOid::SnmpOid()
{
    ids.reserve(20);
}

SnmpOid::SnmpOid(const char* text)
{
    ids.reserve(20);
    // The result is dropped, so malformed text shows only as an identifier with no arcs.
    parse(text);
}

bool SnmpOid::parse(const char* text)
{
    ids.clear();
    if (text == nullptr)
        return false;
    const char* p = text;
    // Each pass starts at a dot. Empty text is accepted and gives no arcs.
    while (*p != '\0') {
        if (*p != '.') {
            ids.clear();
            return false;
        }
        ++p;
        if (*p == '\0') {   // a final dot stands for one more arc 0
            ids.push_back(0);
            break;
        }
        if (*p < '0' || *p > '9') {
            ids.clear();
            return false;
        }
        uint64_t v = 0;
        while (*p >= '0' && *p <= '9') {
            v = v * 10 + static_cast<uint64_t>(*p - '0');
            // Checked at every digit, so v cannot overflow its 64 bits: 4294967296 is refused at
            // its last 6.
            if (v > UINT32_MAX) {
                ids.clear();
                return false;
            }
            ++p;
        }
        ids.push_back(static_cast<uint32_t>(v));
    }
    return true;
}

const char* SnmpOid::asString() const
{
    return asString(idSize());
}

const char* SnmpOid::asString(int n) const
{
    static char buffer[255];
    buffer[0] = '\0';
    if (n > idSize())
        n = idSize();
    size_t used = 0;
    for (int i = 0; i < n; ++i) {
        char arc[16];
        int len = snprintf(arc, sizeof arc, ".%u", ids[i]);
        if (len <= 0 || used + static_cast<size_t>(len) > sizeof buffer - 1) {
            // Keep what fits of this arc, drop the rest.
            size_t room = sizeof buffer - 1 - used;
            memcpy(buffer + used, arc, room);
            used += room;
            break;
        }
        memcpy(buffer + used, arc, static_cast<size_t>(len));
        used += static_cast<size_t>(len);
    }
    buffer[used] = '\0';
    return buffer;
}

int SnmpOid::compare(const SnmpOid& other) const
{
    // Only shared arcs are compared; length breaks a tie, so .1.3 < .1.3.0 < .1.4.
    size_t n = ids.size() < other.ids.size() ? ids.size() : other.ids.size();
    for (size_t i = 0; i < n; ++i) {
        if (ids[i] != other.ids[i])
            return ids[i] < other.ids[i] ? -1 : 1;
    }
    if (ids.size() == other.ids.size())
        return 0;
    return ids.size() < other.ids.size() ? -1 : 1;
}

bool SnmpOid::samePrefix(const SnmpOid& other, int n) const
{
    // Guards the indexing below; n = 0 matches any two identifiers.
    if (n < 0 || n > idSize() || n > other.idSize())
        return false;
    for (int i = 0; i < n; ++i) {
        if (ids[i] != other.ids[i])
            return false;
    }
    return true;
}

const char* itoa(int value)
{
    static char buffer[20];
    snprintf(buffer, sizeof buffer, "%d", value);
    return buffer;
}

const char* ipAddressToString(unsigned address)
{
    struct in_addr a;
    a.s_addr = address;
    // inet_ntoa reuses its own static buffer, so two results in one expression would show the same
    // address.
    return inet_ntoa(a);
}
