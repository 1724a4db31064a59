// The network-interface queries of the inventory, behind one seam so that
// tests can answer for interfaces that do not exist. Production uses the
// ioctls; each query returns 0, or -1 when the socket or the request fails.
#ifndef QX_NETIF_H
#define QX_NETIF_H

#include <net/if.h>

struct NetifOps {
    int (*hardwareAddress)(const char* name, unsigned char address[6]);   // SIOCGIFHWADDR
    int (*deviceMap)(const char* name, struct ifmap* map);                // SIOCGIFMAP
    int (*interfaceFlags)(const char* name, short* flags);                // SIOCGIFFLAGS
};

const NetifOps& netifOps();
// Tests install their own answers; nullptr restores the ioctls.
void setNetifOps(const NetifOps* ops);

#endif
