#include "agent.h"
#include "testagt.h"

#include <syslog.h>

namespace {

const AgentSpec agent = {
    "qxtestagt",   // name
    "Test",        // title
    PARSE_STANDARD,
    BANNER_BLANKS,
    false,      // banner title in upper case
    false,      // no openlog
    LOG_INFO,   // catch-all level
    false,      // argv0 not kept
    false,      // octet strings as hex
    qxtestagt::loadObjects,
    nullptr,   // no preparation
    nullptr,   // no clauses of its own
};

}   // namespace

int main(int argc, char** argv)
{
    return agentMain(argc, argv, agent);
}
