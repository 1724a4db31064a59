// Fuzz target of the tattoo service's datagrams: a sequence of datagrams
// (fuzzdgram.h) from a few senders against an inventory of two adapters and
// three disks of the stand-in disk library. A rebuild that a datagram asks
// for has ended before the next input.
#include "fakeinventory.h"
#include "fuzzdgram.h"
#include "fuzzroot.h"
#include "log.h"
#include "qxpaths.h"
#include "rootpath.h"
#include "service.h"
#include "tattoo.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

CEventLogSocket* server;
fuzzdgram::Senders senders;

}   // namespace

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
    fuzzdgram::makeSenders(root, senders);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CTattooService service(*server);
    fuzzdgram::feed(data, size, senders, false,
                    [&](const void* bytes, int length, const struct sockaddr_un& from, int fromLength) {
                        service.Handle(bytes, length, from, fromLength);
                    });
    // The next input starts from the full inventory, without its marks.
    if (!CTattoo::WaitRefreshIdle(10000) || !CTattoo::SetDriveRefresh(0, true))
        abort();
    return 0;
}
