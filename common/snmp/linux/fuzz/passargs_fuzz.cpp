// Fuzz target of the pass command line: the words snmpd gives an agent,
// under each argument-parsing variant of the suite. Input: one byte that
// chooses the variant, then the words, each ended by a NUL byte.
#include "agent.h"
#include "fuzzroot.h"
#include "log.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool noObjects(const AgentRequest&)
{
    return true;
}

const ParseArgsVariant kVariants[] = {PARSE_STANDARD, PARSE_CAPPED, PARSE_SILENT, PARSE_SILENT_UNQUOTING,
                                      PARSE_FIXED_ARITY};

}   // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzroot::make({});
    setLogSink(fuzzroot::quietSink);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    AgentSpec agent = makeAgentSpec("qxfuzzagt", "Fuzz", noObjects);
    agent.variant = kVariants[data[0] % (sizeof kVariants / sizeof kVariants[0])];

    std::vector<std::string> words{"qxfuzzagt"};
    std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    size_t from = 0;
    while (from < rest.size() && words.size() < 64) {
        size_t nul = rest.find('\0', from);
        words.push_back(rest.substr(from, nul == std::string::npos ? std::string::npos : nul - from));
        from = nul == std::string::npos ? rest.size() : nul + 1;
    }
    // Word counts that only get the usage banner are not requests; the
    // banner would flood the run's output.
    int argc = static_cast<int>(words.size());
    if (argc <= 2 || (agent.variant == PARSE_FIXED_ARITY && argc > 5))
        return 0;
    if (agent.variant == PARSE_FIXED_ARITY) {
        SnmpCommand word;
        bool set = word.parse(words[1].c_str()) && word == SNMP_SET;
        if (argc != (set ? 5 : 3))
            return 0;
    }
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(&w[0]);
    argv.push_back(nullptr);

    AgentRequest request;
    if (parseArgs(agent, argc, argv.data(), &request)) {
        request.oid.asString();
        if (request.command == SNMP_SET)
            request.value.asString();
    }
    return 0;
}
