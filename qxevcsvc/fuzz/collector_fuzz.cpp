// Fuzz target of the collector's datagrams: a sequence of datagrams
// (fuzzdgram.h) from a few senders against a log of a few records.
#include "collector.h"
#include "eventcache.h"
#include "fuzzdgram.h"
#include "fuzzroot.h"
#include "log.h"
#include "qxevtapi.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>

#ifndef QX_EVTSPEC_SOURCE
#error "QX_EVTSPEC_SOURCE (the installed event specification file) must be defined by the build"
#endif

namespace {

CEventLogSocket* server;
fuzzdgram::Senders senders;

void installSpec(const std::string& root)
{
    FILE* in = fopen(QX_EVTSPEC_SOURCE, "rb");
    if (in == nullptr)
        abort();
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, in)) > 0)
        text.append(buffer, n);
    fclose(in);
    fuzzroot::writeFile(root + "/usr/qxserver/etc/evtspec.cfg", text.data(), text.size());
}

Sel record(uint8_t type, uint8_t trigger, uint8_t data1, uint8_t data2, uint8_t data3)
{
    Sel s;
    memset(&s, 0, sizeof s);
    s.recordType = 2;
    s.timestamp = 1700000000;
    s.generatorId = 0x20;
    s.eventVersion = 3;
    s.sensorType = type;
    s.sensorNumber = 0x30;
    s.eventTrigger = trigger;
    s.eventData1 = data1;
    s.eventData2 = data2;
    s.eventData3 = data3;
    return s;
}

}   // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::string& root = fuzzroot::make({"usr/qxserver/etc", "var/qxserver/platform"});
    setLogSink(fuzzroot::quietSink);
    installSpec(root);
    const Sel records[] = {record(0x01, 0x01, 0x00, 40, 50), record(0x01, 0x01, 0x07, 90, 80),
                           record(0x02, 0x01, 0x02, 1, 2)};
    for (const Sel& s : records)
        if (QXEL_WriteEvent(&s, "fan!cpu0") != 0)
            abort();
    server = new CEventLogSocket;
    if (!server->Create((root + EVC_SOCKET_PATH).c_str()))
        abort();
    fuzzdgram::makeSenders(root, senders);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CEventLogCache cache;
    CEventCollector collector(*server, cache);
    fuzzdgram::feed(data, size, senders, false,
                    [&](const void* bytes, int length, const struct sockaddr_un& from, int fromLength) {
                        collector.Handle(bytes, length, from, fromLength);
                    });
    return 0;
}
