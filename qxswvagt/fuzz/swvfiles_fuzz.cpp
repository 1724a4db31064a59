// Fuzz target of what the software version agent reads from files others
// write: snmpd's pass lines and the suite's lists (the cache rebuild), the
// cache itself, the revision history and the BIOS and firmware inventory,
// each read through the agent's whole table by a walk of get-nexts; and
// the writers' check of a record against the history.
//
// Input: five parts separated by lines "%%": snmpd.conf, qxswa.cfg, the
// cache file, the revision history, the BIOS and firmware inventory.
#include "fuzzroot.h"
#include "log.h"
#include "qxpaths.h"
#include "subtrees.h"
#include "swcache.h"
#include "swvagt.h"
#include "swvfiles.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void put(const char* fixedPath, const std::string& text)
{
    fuzzroot::writeFile(fuzzroot::dir() + fixedPath, text.data(), text.size());
}

std::vector<std::string> parts(const std::string& input, size_t n)
{
    std::vector<std::string> out(1);
    size_t from = 0;
    while (from < input.size()) {
        std::string line = fuzzroot::line(input, &from);
        if (line == "%%" && out.size() < n)
            out.emplace_back();
        else
            out.back() += line + "\n";
    }
    out.resize(n);
    return out;
}

}   // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzroot::make({"usr/qxserver/etc", "usr/qxserver/bin", "etc/snmp", "var/qxserver", "proc/sys/kernel",
                    "lib/modules/2.4.2-2/kernel/drivers/net"});
    put(kKernelReleaseFile, "2.4.2-2\n");
    put(kProcModulesFile, "e100 20000 1 - Live 0x0\n");
    put("/lib/modules/2.4.2-2/kernel/drivers/net/e100.o", "module");
    put("/usr/qxserver/bin/qxswvagt", "agent");
    setLogSink(fuzzroot::quietSink);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> p = parts(std::string(reinterpret_cast<const char*>(data), size), 5);
    put(kSnmpdConfigFile, p[0]);
    put(kSwaConfigFile, p[1]);

    SoftwareCache rebuilt;
    rebuilt.updateCache();
    for (const CacheEntry& e : rebuilt.entries())
        if (SoftwareCache::entryValue(e).empty())
            abort();

    // Written now, so the agent takes it as it stands instead of rebuilding it.
    put(kSwvCacheFile, p[2]);
    put(kSwaHistoryFile, p[3]);
    put(kSwaBiosFile, p[4]);

    resetSwvAgent();
    objects.clear();
    if (!loadObjects(AgentRequest()))
        abort();
    SnmpOid at(QX_SUBTREE_QXSWVAGT);
    for (int step = 0; step < 4000; ++step) {
        SnmpObject* o = objects.findNext(at);
        if (o == nullptr)
            break;
        SnmpOid next = o->getOid();
        if (!(at < next))
            abort();   // a walk only moves forward
        o->getValue().asString();
        at = next;
    }

    // The writers' check: whatever the history holds, a record of its own
    // text is either held or not, and never read past the Count.
    size_t from = 0;
    const std::string first = fuzzroot::line(p[4], &from);
    historyHoldsChange(p[3], first);
    historyHoldsChange(p[3], "BMC,,,4,0,B.02.15,9/1/2026 17:00:00.0,4");
    return 0;
}
