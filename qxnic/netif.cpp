/*
 * Answers interface queries through a replaceable table of function pointers, which starts out as
 * the ioctl versions. Those share request, and copy their result out only on success, so a failed
 * query leaves the caller's output untouched.
 */
#include "netif.h"

#include <cstring>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// One request on a socket of its own, closed on every path.
int request(const char* name, unsigned long code, struct ifreq* req)
{
    // The zeroing also supplies the name's terminator, which the memcpy below does not copy.
    memset(req, 0, sizeof *req);
    size_t len = strlen(name);
    if (len >= sizeof req->ifr_name)
        return -1;   // no such interface name on Linux
    memcpy(req->ifr_name, name, len);
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int rc = ioctl(fd, code, req);
    close(fd);
    return rc < 0 ? -1 : 0;
}

int ioctlHardwareAddress(const char* name, unsigned char address[6])
{
    struct ifreq req;
    if (request(name, SIOCGIFHWADDR, &req) != 0)
        return -1;
    memcpy(address, req.ifr_hwaddr.sa_data, 6);
    return 0;
}

int ioctlDeviceMap(const char* name, struct ifmap* map)
{
    struct ifreq req;
    if (request(name, SIOCGIFMAP, &req) != 0)
        return -1;
    *map = req.ifr_map;
    return 0;
}

int ioctlInterfaceFlags(const char* name, short* flags)
{
    struct ifreq req;
    if (request(name, SIOCGIFFLAGS, &req) != 0)
        return -1;
    *flags = req.ifr_flags;
    return 0;
}

const NetifOps realOps = {ioctlHardwareAddress, ioctlDeviceMap, ioctlInterfaceFlags};
const NetifOps* current = &realOps;

}   // namespace

const NetifOps& netifOps()
{
    return *current;
}

void setNetifOps(const NetifOps* ops)
{
    // Only the pointer is kept, so an installed table must stay alive until it is replaced.
    current = ops != nullptr ? ops : &realOps;
}
