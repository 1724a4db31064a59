#include "agent.h"

#include <cstring>
#include <syslog.h>

namespace {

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

} // namespace

const AgentVariant* findAgentVariant(const char* name)
{
    for (const AgentVariant& v : variants) {
        if (strcmp(v.name, name) == 0)
            return &v;
    }
    return nullptr;
}

AgentSpec makeAgentSpec(const char* name, const char* title, bool (*loadObjects)())
{
    AgentSpec spec = {};
    spec.name = name;
    spec.title = title;
    spec.variant = PARSE_STANDARD;
    spec.banner = BANNER_BLANKS;
    spec.catchAllLevel = -1;
    spec.loadObjects = loadObjects;
    if (const AgentVariant* v = findAgentVariant(name)) {
        spec.variant = v->variant;
        spec.openLog = v->openLog;
        spec.catchAllLevel = v->catchAllLevel;
        spec.keepArgv0 = v->keepArgv0;
        spec.octetAsText = v->octetAsText;
        spec.lowerCaseTitle = v->lowerCaseTitle;
        if (v->lowerCaseTitle)
            spec.banner = BANNER_TAB_BLANK;
    }
    return spec;
}
