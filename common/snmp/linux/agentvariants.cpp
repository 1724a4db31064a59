#include "agent.h"

#include <cstring>
#include <syslog.h>

namespace {

// Rows are filled by position in the order of AgentVariant's fields; two swapped flags would still
// compile.
const AgentVariant variants[] = {
    // name        parseArgs                 openlog catch-all    argv0  text   lower
    {"qxnicagt", PARSE_STANDARD, false, -1, false, false, false},
    {"qxswvagt", PARSE_STANDARD, true, LOG_INFO, false, false, false},
    {"qxvcpagt", PARSE_CAPPED, true, -1, false, false, false},
    {"qxpciagt", PARSE_STANDARD, true, LOG_INFO, true, false, true},
    {"qxtrcagt", PARSE_STANDARD, true, LOG_INFO, false, false, false},
    {"qxselagt", PARSE_STANDARD, true, LOG_INFO, false, false, false},
    {"qxtatagt", PARSE_STANDARD, true, LOG_WARNING, true, false, true},
    {"qxprfagt", PARSE_STANDARD, true, LOG_INFO, false, false, false},
    {"qxentagt", PARSE_STANDARD, true, LOG_INFO, false, false, false},
    {"qxsysagt", PARSE_STANDARD, true, LOG_INFO, false, false, false},
    {"qxcagagt", PARSE_SILENT, false, -1, false, false, false},
    {"qxevtagt", PARSE_FIXED_ARITY, false, -1, false, false, false},
    {"qxdmmagt", PARSE_STANDARD, true, LOG_INFO, true, false, true},
    {"qxasragt", PARSE_CAPPED, true, -1, false, false, false},
    {"qxcptagt", PARSE_SILENT_UNQUOTING, false, -1, false, true, false},
};

}   // namespace

const AgentVariant* findAgentVariant(const char* name)
{
    for (const AgentVariant& v : variants) {
        // The match is exact and case-sensitive: "QXASRAGT" finds nothing.
        if (strcmp(v.name, name) == 0)
            return &v;
    }
    return nullptr;
}

AgentSpec makeAgentSpec(const char* name, const char* title, bool (*loadObjects)(const AgentRequest&))
{
    // Clears every flag and hook, so prepare and ownCatch are null unless the caller sets them
    // afterwards.
    AgentSpec agent = {};
    // Only the pointer is kept, so the text must outlive the spec.
    agent.name = name;
    agent.title = title;
    agent.variant = PARSE_STANDARD;
    agent.banner = BANNER_BLANKS;
    agent.catchAllLevel = -1;
    agent.loadObjects = loadObjects;
    if (const AgentVariant* v = findAgentVariant(name)) {
        agent.variant = v->variant;
        agent.openLog = v->openLog;
        agent.catchAllLevel = v->catchAllLevel;
        agent.keepArgv0 = v->keepArgv0;
        agent.octetAsText = v->octetAsText;
        agent.lowerCaseTitle = v->lowerCaseTitle;
        if (v->lowerCaseTitle)
            agent.banner = BANNER_TAB_BLANK;
    }
    return agent;
}
