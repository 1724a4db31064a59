// The pass-agent template: every agent of the suite is one AgentSpec and a
// loadObjects function; agentMain does the rest. The runtime reads snmpd's
// words once, hands the request to the agent's hooks and prints every answer.
#ifndef QX_AGENT_H
#define QX_AGENT_H

#include "command.h"
#include "objects.h"
#include "oid.h"
#include "value.h"

#include <cstdio>
#include <string>

enum ParseArgsVariant {
    PARSE_STANDARD,           // rejections logged at LOG_INFO
    PARSE_CAPPED,             // rejections logged at LOG_WARNING
    PARSE_SILENT,             // nothing logged; a set may omit its value
    PARSE_SILENT_UNQUOTING,   // as silent, and one pair of enclosing quotes is removed
    PARSE_FIXED_ARITY         // exactly 3 (get) or 5 (set) words
};
// In every variant a set's value is one word: more words, or a word snmpd
// has visibly altered, make the set unparsed, and agentMain refuses it.

enum BannerLayout {
    BANNER_BLANKS,     // labels and options indented by blanks
    BANNER_TABS,       // tab-indented
    BANNER_TAB_BLANK   // tab-indented with a blank after each tab stop
};

// One request as the runtime read it from snmpd's words. A request whose
// command is SNMP_CMD_UNDEF is no request at all: it asks a table hook for
// the whole table (tools that describe an agent's table use it so).
struct AgentRequest {
    SnmpCommand command;   // set as soon as the first word is a request word
    SnmpOid oid;           // the requested identifier, when oidKnown
    bool oidKnown = false;
    bool typeGiven = false;   // a set carried a type word; value has its type, or none
    SnmpValue value;          // a set's value (of a complete request)
    bool complete = false;    // every word parsed: the request is served as it stands
};

struct AgentSpec {
    const char* name;    // program name, lower case ("qxasragt")
    const char* title;   // "Automatic System Restart"
    ParseArgsVariant variant;
    BannerLayout banner;
    bool lowerCaseTitle;   // the banner's first word stays lower case
    bool openLog;          // openlog(name, 0, LOG_USER) before the table is built
    int catchAllLevel;     // level of "An unknow exception was handled", -1: not logged
    bool keepArgv0;        // copy argv[0] into argv0
    bool octetAsText;      // octet strings answered with asString, not hex
    // The hooks receive the request as parsed. Either one returning false
    // ends the run with status 1, and a set is told the word the hook named
    // with snmpSetError, else commit-failed.
    // Registers the table into `objects`; it may leave out what the request cannot need.
    bool (*loadObjects)(const AgentRequest& request);
    // Optional work after the table is built and before the lookup.
    bool (*prepare)(const AgentRequest& request);
    // Optional clauses of the agent's own, called inside catch(...): rethrow
    // and catch what it knows, returning the exit status, or -1 for the catch-all.
    int (*ownCatch)();
};

// The agent's object table and, for the agents that keep it, argv[0].
extern SnmpObjects objects;
extern std::string argv0;

// Every agent defines its table hook under this name (the MIB generator
// calls it with AgentRequest() to register the whole table).
bool loadObjects(const AgentRequest& request);

int agentMain(int argc, char** argv, const AgentSpec& agent);

// False when the words are no request it can serve (request->complete).
// Whatever parses is kept: the command as soon as the first word is a
// request word (and the banner is then never written), a set's identifier
// and type word, so that a set that does not parse is still answered.
bool parseArgs(const AgentSpec& agent, int argc, char** argv, AgentRequest* request);
void printUsage(const AgentSpec& agent, FILE* out);

// " %02X" per byte in a static 4096-byte buffer, cut at 4095 characters.
const char* bin2asc(const unsigned char* bytes, unsigned count);

// The template's settings of every agent of the suite, by program name.
struct AgentVariant {
    const char* name;
    ParseArgsVariant variant;
    bool openLog;
    int catchAllLevel;   // -1: exceptions end the request without a log line
    bool keepArgv0;
    bool octetAsText;
    bool lowerCaseTitle;   // these agents also use BANNER_TAB_BLANK
};
const AgentVariant* findAgentVariant(const char* name);

// An AgentSpec from the variant table; prepare and ownCatch stay unset.
// Unknown names get the standard variant.
AgentSpec makeAgentSpec(const char* name, const char* title, bool (*loadObjects)(const AgentRequest&));

#endif
