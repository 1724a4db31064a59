// Fuzz target of the tattoo service's datagrams: a sequence of datagrams
// from a few senders against an inventory of two adapters and three disks
// of the stand-in disk library. Input, per datagram: a byte whose low two
// bits pick the sender and whose next two bits pick how much of its address
// the kernel reports, a length byte (mod 9), then the bytes. A rebuild that
// a datagram asks for has ended before the next input.
#include "fakeinventory.h"
#include "fuzzroot.h"
#include "log.h"
#include "qxpaths.h"
#include "rootpath.h"
#include "service.h"
#include "tattoo.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>

namespace {

CEventLogSocket* server;
struct sockaddr_un senders[4];

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::string& root = fuzzroot::make({"var/qxserver"});
    setLogSink(fuzzroot::quietSink);
    g_fakeInventory.adapters = {fakeAdapter(0, 6, "Bus A", "QX", "4.0"),
                                fakeAdapter(1, 1, "Bus B with a name of 20", "QX", "4.1")};
    g_fakeInventory.disks = {fakeDisk(0, 1, "B200", 2, "SER0", "QX-9100"),
                             fakeDisk(0, 2, "B201", 7, "SERIAL-FILLS-20-BYTE", "QX-9100"),
                             fakeDisk(1, 4, "B202", 0, "SER2", "QX-9200")};
    if (!CTattoo::SetDriveRefresh(0, true))
        abort();
    server = new CEventLogSocket;
    if (!server->Create(qxPath(kTattooSocket).c_str()))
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
    CTattooService service(*server);
    size_t at = 0;
    while (at + 2 <= size) {
        const struct sockaddr_un& from = senders[data[at] & 3];
        int full = static_cast<int>(offsetof(sockaddr_un, sun_path) + strlen(from.sun_path) + 1);
        // Named, unnamed (the family alone), nothing, or the whole structure.
        const int lengths[] = {full, static_cast<int>(sizeof(sa_family_t)), 0, static_cast<int>(sizeof from)};
        int fromLength = lengths[(data[at] >> 2) & 3];
        size_t length = data[at + 1] % 9u;
        at += 2;
        if (length > size - at)
            length = size - at;
        service.Handle(data + at, static_cast<int>(length), from, fromLength);
        at += length;
    }
    // The next input starts from the full inventory, without its marks.
    if (!CTattoo::WaitRefreshIdle(10000) || !CTattoo::SetDriveRefresh(0, true))
        abort();
    return 0;
}
