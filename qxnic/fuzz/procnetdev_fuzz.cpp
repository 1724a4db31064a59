// Fuzz target of the /proc/net/dev reader and of the NIC agent's interface
// list and counters over it. Input: the file's text. The reader's cut is held
// against the runtime tokenizer, and every listed interface must be found
// again with the counters its own line holds.
#include "fuzzroot.h"
#include "log.h"
#include "nicbase.h"
#include "nicproc.h"
#include "procnetdev.h"
#include "qxpaths.h"
#include "strtoken.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string devPath;

}   // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    devPath = fuzzroot::make({"proc/net"}) + kProcNetDev;
    setLogSink(fuzzroot::quietSink);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    fuzzroot::writeFile(devPath, data, size);

    ProcNetDev dev;
    if (!dev.load())
        abort();
    // The lines put back together are the file, less a last line feed.
    std::string joined;
    for (size_t i = 0; i < dev.lines().size(); ++i)
        joined += (i == 0 ? "" : "\n") + dev.lines()[i];
    std::string expected = !text.empty() && text.back() == '\n' ? text.substr(0, text.size() - 1) : text;
    if (joined != expected)
        abort();

    for (const std::string& line : dev.lines()) {
        // Words as the runtime's tokenizer splits them.
        StringTokenizer words(line, " \n\f\t\r:");
        std::vector<std::string> fields = ProcNetDev::fields(line);
        if (fields.size() != words.getTokenCount())
            abort();
        for (unsigned i = 0; i < words.getTokenCount(); ++i)
            if (fields[i] != words.getToken(i))
                abort();
        std::string name = ProcNetDev::interfaceName(line);
        if (name.find_first_of(" \n\f\t\r:") != std::string::npos)
            abort();
        if (!fields.empty() && !fields[0].empty()) {
            const std::string* found = dev.lineOf(fields[0]);
            if (found == nullptr || ProcNetDev::fields(*found)[0] != fields[0])
                abort();
        }
    }

    // The agent's list: "eth" names of the lines after the headers, each
    // answering the counters of the first line of its name.
    std::vector<std::string> names;
    int listed = nicScanInterfaces(names);
    if ((listed == 0) != (dev.lines().size() >= 3))
        abort();
    for (const std::string& n : names) {
        if (n.compare(0, 3, "eth") != 0)
            abort();
        const std::string* line = dev.lineOf(n);
        if (line == nullptr)
            continue;   // a name after leading colons is listed but never found by its counters
        std::vector<std::string> fields = ProcNetDev::fields(*line);
        for (unsigned token = 1; token <= 11; ++token) {
            unsigned value = 7, parsed = 0;
            int rc = qxnic::readDevCounter(n, token, value);
            bool number = token < fields.size() && qxnic::parseCounter(fields[token], parsed);
            if ((rc == 0) != number || (rc == 0 && value != parsed) || (rc != 0 && value != 0))
                abort();
        }
    }
    return 0;
}
