#include "agent.h"

#include "log.h"

#include <cctype>
#include <cstring>
#include <syslog.h>

SnmpObjects objects;
std::string argv0;

const char* bin2asc(const unsigned char* bytes, unsigned count)
{
    static char buffer[4096];
    // " XX" per byte, cut at the buffer; digits by hand, as a 256-byte
    // image would otherwise cost a formatted print per byte.
    static const char hex[] = "0123456789ABCDEF";
    size_t used = 0;
    for (unsigned i = 0; i < count && used < sizeof buffer - 1; ++i) {
        const char byte[3] = {' ', hex[bytes[i] >> 4], hex[bytes[i] & 0x0F]};
        for (int k = 0; k < 3 && used < sizeof buffer - 1; ++k)
            buffer[used++] = byte[k];
    }
    buffer[used] = '\0';
    return buffer;
}

void printUsage(const AgentSpec& agent, FILE* out)
{
    std::string upper(agent.name);
    if (!agent.lowerCaseTitle) {
        for (char& c : upper)
            c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    }
    fprintf(out, "%s - QX %s SNMP Agent\n\nUsage: %s <cmd> <oid> [ <type> <value> ]\n\nWhere:\n", upper.c_str(),
            agent.title, agent.name);

    struct Line {
        bool option;         // option lines sit one level deeper than labels
        const char* label;   // nullptr: continuation line
        const char* text;
    };
    static const Line lines[] = {
        {false, "<cmd>:", "The SNMP command"},
        {true, "-g:", "SNMP GET command"},
        {true, "-n:", "SNMP GETNEXT command"},
        {true, "-s:", "SNMP SET command (<type> and <value> must be supplied)"},
        {false, "<oid>:", "The object identifier"},
        {false, "<type>:", "The type of value (integer, counter, gauge, timeticks,"},
        {true, nullptr, "ipaddress, objid or string)"},
        {false, "<value>:", "The new value"},
    };
    for (const Line& l : lines) {
        switch (agent.banner) {
        case BANNER_BLANKS:
            if (l.label == nullptr)
                fprintf(out, "%20s%s\n", "", l.text);
            else if (l.option)
                fprintf(out, "%20s%s %s\n", "", l.label, l.text);
            else
                fprintf(out, "%11s%-8s %s\n", "", l.label, l.text);
            break;
        case BANNER_TABS:
            if (l.label == nullptr)
                fprintf(out, "\t\t%s\n", l.text);
            else
                fprintf(out, "%s%s\t%s\n", l.option ? "\t\t" : "\t", l.label, l.text);
            break;
        case BANNER_TAB_BLANK:
            if (l.label == nullptr)
                fprintf(out, "\t\t %s\n", l.text);
            else
                fprintf(out, "%s%s\t %s\n", l.option ? "\t\t " : "\t", l.label, l.text);
            break;
        }
    }
}

namespace {

void reject(const AgentSpec& agent, const char* format, const char* word = nullptr)
{
    switch (agent.variant) {
    case PARSE_STANDARD:
        log(LOG_INFO, format, word);
        break;
    case PARSE_CAPPED:
        log(LOG_WARNING, format, word);
        break;
    default:
        break;
    }
}

}   // namespace

// snmpd hands a set's value over as one word: a string in double quotes
// that its word splitter unquotes, anything else bare. A value that arrives as
// several words held a double quote and was split; a string word holding a
// quote, a backslash or a control character lost a backslash to the
// unquoting (snmpd sends text with unprintable bytes as octet hex pairs); and
// a word of 1023 characters may have been cut to fit snmpd's buffer. None of
// these is the manager's value any more, so none is stored.
namespace {

const size_t kValueLimit = 1023;

bool deliveredIntact(SNMP_TYPE type, const std::string& word)
{
    if (word.size() >= kValueLimit)
        return false;
    if (type != SNMP_STRING)
        return true;
    for (char c : word) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\' || u < 0x20 || u == 0x7f)
            return false;
    }
    return true;
}

}   // namespace

bool parseArgs(const AgentSpec& agent, int argc, char** argv, AgentRequest* request)
{
    *request = AgentRequest();
    const bool silent = agent.variant == PARSE_SILENT || agent.variant == PARSE_SILENT_UNQUOTING;
    const bool fixed = agent.variant == PARSE_FIXED_ARITY;

    // The command word decides whether this is a request: snmpd reads the
    // program's stderr as part of the answer, so a request never gets the
    // banner, however the rest of its words look.
    const bool isRequest = argc > 1 && request->command.parse(argv[1]);
    const bool isSet = request->command == SNMP_SET;
    if (isRequest && argc > 2)
        request->oidKnown = request->oid.parse(argv[2]);
    if (isSet && argc > 3) {
        request->typeGiven = true;
        request->value.parseType(argv[3]);
    }

    if (argc <= 2 || (fixed && argc > 5)) {
        if (!isRequest)
            printUsage(agent, stderr);
        return false;
    }
    if (!isRequest) {
        reject(agent, "Unknown command: %s\n", argv[1]);
        return false;
    }
    if (!request->oidKnown) {
        reject(agent, "Malformed oid: %s\n", argv[2]);
        return false;
    }
    if (!isSet && argc > 3) {
        reject(agent, "Too many arguments\n");
        return false;
    }
    if (isSet) {
        if (fixed ? argc != 5 : argc <= (silent ? 3 : 4)) {
            reject(agent, "Too few arguments\n");
            return false;
        }
        if (argc > 5) {
            reject(agent, "Too many arguments\n");
            return false;
        }
        if (request->value.getType() == SNMP_TYPE_UNDEF) {
            reject(agent, "Unknown type: %s\n", argv[3]);
            return false;
        }
        std::string word = argc > 4 ? argv[4] : "";
        if (agent.variant == PARSE_SILENT_UNQUOTING && word.size() > 1 && word.front() == '"' && word.back() == '"')
            word = word.substr(1, word.size() - 2);
        if (!deliveredIntact(request->value.getType(), word) || !request->value.parseValue(word.c_str())) {
            reject(agent, "Malformed value\n");
            return false;
        }
    }
    request->complete = true;
    return true;
}

namespace {

// A hook that could not build the table or ready the request ends the run;
// snmpd takes silence after a set for success, so a set hears the word the
// hook named, or that nothing could be stored.
int hookFailed(const AgentRequest& request)
{
    if (request.command == SNMP_SET) {
        const char* word = snmpSetErrorWord();
        printf("%s\n", *word != '\0' ? word : SNMP_ERR_COMMIT_FAILED);
    }
    return 1;
}

bool runHook(bool (*hook)(const AgentRequest&), const AgentRequest& request)
{
    snmpSetError(nullptr);
    return hook == nullptr || hook(request);
}

// A set whose words did not parse stores nothing, and snmpd takes silence
// for success: say why, in the words of the object when it alone decides.
int refuseUnparsedSet(const AgentSpec& agent, const AgentRequest& request)
{
    if (!request.oidKnown) {
        fputs(SNMP_ERR_WRONG_VALUE "\n", stdout);
        return 1;
    }
    if (!runHook(agent.prepare, request))
        return hookFailed(request);
    SnmpObject* object = objects.find(request.oid, true);
    if (object == nullptr || !object->isWritable()) {
        fputs(SNMP_ERR_NOT_WRITABLE "\n", stdout);
        return object == nullptr ? 1 : 0;
    }
    // A type word that names no type of ours cannot be the object's type.
    if (request.typeGiven && request.value.getType() != object->getValue().getType())
        fputs(SNMP_ERR_WRONG_TYPE "\n", stdout);
    else
        fputs(SNMP_ERR_WRONG_VALUE "\n", stdout);
    return 0;
}

// Called inside a catch block: the agent's own clauses name what they know,
// the catch-all logs the rest. The exit status the agent's clauses chose, or
// 1 for the catch-all.
int handleException(const AgentSpec& agent)
{
    if (agent.ownCatch != nullptr) {
        int status = agent.ownCatch();
        if (status >= 0)
            return status;
    }
    if (agent.catchAllLevel >= 0)
        log(agent.catchAllLevel, "An unknow exception was handled\n");
    return 1;
}

// A getter that throws during a get-next is logged as any exception of the
// agent, and the search goes on past it. When nothing after it answers, the
// run ends with the status the last exception would have given it.
struct GetNextExceptions {
    const AgentSpec* agent;
    int status = -1;
};

void noteGetNextException(const void* context)
{
    auto* seen = static_cast<GetNextExceptions*>(const_cast<void*>(context));
    seen->status = handleException(*seen->agent);
}

int answer(const AgentSpec& agent, int argc, char** argv)
{
    if (agent.openLog)
        openlog(agent.name, 0, LOG_USER);
    AgentRequest request;
    parseArgs(agent, argc, argv, &request);
    // One request per run: the table is the one this request builds.
    objects.clear();
    if (!runHook(agent.loadObjects, request))
        return hookFailed(request);
    bool isSet = request.command == SNMP_SET;
    if (!request.complete)
        return isSet ? refuseUnparsedSet(agent, request) : 1;
    if (!runHook(agent.prepare, request))
        return hookFailed(request);

    GetNextExceptions seen{&agent};
    SnmpThrowNote thrown;
    thrown.note = noteGetNextException;
    thrown.context = &seen;
    SnmpObject* object =
        request.command == SNMP_GETNEXT ? objects.findNext(request.oid, &thrown) : objects.find(request.oid, isSet);
    if (object == nullptr) {
        // snmpd takes silence after a set as success: say there is nothing to write.
        if (isSet)
            fputs(SNMP_ERR_NOT_WRITABLE "\n", stdout);
        return seen.status >= 0 ? seen.status : 1;
    }
    if (isSet) {
        if (!object->setValue(request.value))
            printf("%s\n", object->getError());
        return 0;
    }
    SnmpValue& found = object->getValue();
    const char* text = found.getType() == SNMP_OCTET_STRING && !agent.octetAsText
                           ? bin2asc(found.getBytes(), found.getLength())
                           : found.asString();
    printf("%s\n%s\n%s\n", object->getOid().asString(), found.typeAsString(), text);
    return 0;
}

}   // namespace

int agentMain(int argc, char** argv, const AgentSpec& agent)
{
    if (agent.keepArgv0 && argc > 0)
        argv0 = argv[0];
    try {
        int status = answer(agent, argc, argv);
        (void)fflush(stdout);   // snmpd reads what came; there is no one else to tell
        return status;
    } catch (...) {
        // An exception must never reach snmpd as a crash on the shared pipe.
        return handleException(agent);
    }
}
