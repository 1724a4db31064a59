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
    memset(buffer, 0, sizeof buffer);
    size_t used = 0;
    for (unsigned i = 0; i < count && used < sizeof buffer - 1; ++i) {
        char byte[4];
        snprintf(byte, sizeof byte, " %02X", bytes[i]);
        for (int k = 0; k < 3 && used < sizeof buffer - 1; ++k)
            buffer[used++] = byte[k];
    }
    return buffer;
}

void printUsage(const AgentSpec& agent, FILE* out)
{
    std::string upper(agent.name);
    if (!agent.lowerCaseTitle) {
        for (char& c : upper)
            c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    }
    fprintf(out, "%s - QX %s SNMP Agent\n\nUsage: %s <cmd> <oid> [ <type> <value> ]\n\nWhere:\n",
            upper.c_str(), agent.title, agent.name);

    struct Line {
        bool option;        // option lines sit one level deeper than labels
        const char* label;  // nullptr: continuation line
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

} // namespace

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

} // namespace

bool parseArgs(const AgentSpec& agent, int argc, char** argv,
               SnmpCommand* command, SnmpOid* oid, SnmpValue* value)
{
    const bool silent = agent.variant == PARSE_SILENT || agent.variant == PARSE_SILENT_UNQUOTING;
    const bool fixed = agent.variant == PARSE_FIXED_ARITY;

    // The command word decides whether this is a request: snmpd reads the
    // program's stderr as part of the answer, so a request never gets the
    // banner, however the rest of its words look.
    const bool request = argc > 1 && command->parse(argv[1]);
    if (argc <= 2 || (fixed && argc > 5)) {
        if (!request)
            printUsage(agent, stderr);
        return false;
    }
    if (!request) {
        reject(agent, "Unknown command: %s\n", argv[1]);
        return false;
    }
    if (!oid->parse(argv[2])) {
        reject(agent, "Malformed oid: %s\n", argv[2]);
        return false;
    }
    bool isSet = *command == SNMP_SET;
    if (!isSet && argc > 3) {
        reject(agent, "Too many arguments\n");
        return false;
    }
    if (!isSet)
        return true;
    if (fixed ? argc != 5 : argc <= (silent ? 3 : 4)) {
        reject(agent, "Too few arguments\n");
        return false;
    }
    if (argc > 5) {
        reject(agent, "Too many arguments\n");
        return false;
    }

    if (!value->parseType(argv[3])) {
        reject(agent, "Unknown type: %s\n", argv[3]);
        return false;
    }
    std::string word = argc > 4 ? argv[4] : "";
    if (agent.variant == PARSE_SILENT_UNQUOTING && word.size() > 1 &&
        word.front() == '"' && word.back() == '"')
        word = word.substr(1, word.size() - 2);
    if (!deliveredIntact(value->getType(), word) || !value->parseValue(word.c_str())) {
        reject(agent, "Malformed value\n");
        return false;
    }
    return true;
}

namespace {

// A set whose words did not parse stores nothing, and snmpd takes silence
// for success: say why, in the words of the object when it alone decides.
int refuseUnparsedSet(const AgentSpec& agent, int argc, char** argv)
{
    SnmpOid target;
    if (argc <= 2 || !target.parse(argv[2])) {
        fputs(SNMP_ERR_WRONG_VALUE "\n", stdout);
        return 1;
    }
    if (agent.prepare != nullptr && !agent.prepare())
        return 1;
    SnmpObject* object = objects.find(target, true);
    if (object == nullptr || !object->isWritable()) {
        fputs(SNMP_ERR_NOT_WRITABLE "\n", stdout);
        return object == nullptr ? 1 : 0;
    }
    // A type word that names no type of ours cannot be the object's type.
    SnmpValue typed;
    if (argc > 3 && (!typed.parseType(argv[3]) || typed.getType() != object->getValue().getType()))
        fputs(SNMP_ERR_WRONG_TYPE "\n", stdout);
    else
        fputs(SNMP_ERR_WRONG_VALUE "\n", stdout);
    return 0;
}

int answer(const AgentSpec& agent, int argc, char** argv)
{
    SnmpCommand command;
    SnmpOid oid("");
    SnmpValue value(SNMP_ACCESS_UNDEF, SNMP_TYPE_UNDEF);

    if (agent.openLog)
        openlog(agent.name, 0, LOG_USER);
    if (!agent.loadObjects())
        return 1;
    if (!parseArgs(agent, argc, argv, &command, &oid, &value))
        return command == SNMP_SET ? refuseUnparsedSet(agent, argc, argv) : 1;
    if (agent.prepare != nullptr && !agent.prepare())
        return 1;

    bool isSet = command == SNMP_SET;
    SnmpObject* object = command == SNMP_GETNEXT ? objects.findNext(oid) : objects.find(oid, isSet);
    if (object == nullptr) {
        // snmpd takes silence after a set as success: say there is nothing to write.
        if (isSet)
            fputs(SNMP_ERR_NOT_WRITABLE "\n", stdout);
        return 1;
    }
    if (isSet) {
        if (!object->setValue(value))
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

} // namespace

int agentMain(int argc, char** argv, const AgentSpec& agent)
{
    if (agent.keepArgv0 && argc > 0)
        argv0 = argv[0];
    try {
        int status = answer(agent, argc, argv);
        fflush(stdout);
        return status;
    } catch (...) {
        if (agent.ownCatch != nullptr) {
            int status = agent.ownCatch();
            if (status >= 0)
                return status;
        }
        // An exception must never reach snmpd as a crash on the shared pipe.
        if (agent.catchAllLevel >= 0)
            log(agent.catchAllLevel, "An unknow exception was handled\n");
        return 1;
    }
}
