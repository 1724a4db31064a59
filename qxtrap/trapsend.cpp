#include "trapsend.h"

#include "childrun.h"
#include "clock.h"
#include "log.h"
#include "qxpaths.h"
#include "rootpath.h"
#include "safefile.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/times.h>
#include <unistd.h>

std::vector<NotifyEntry> notifies;
volatile sig_atomic_t notifyListInUse = 0;
volatile sig_atomic_t notifyListNeedUpdate = 0;

namespace {

const char* const TRAP_FILE = kTrapDestinationFile;
const char* const SNMPTRAP = kSnmptrapProgram;

// Limits of one trap command, written on one line with single blanks and the
// string values quoted: one string variable takes at most 127 characters,
// the whole command at most 511.
const size_t VARIABLE_MAX = 127;
const size_t COMMAND_MAX = 511;

bool isWordSeparator(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Up to `wanted` words of line.
std::vector<std::string> words(const std::string& line, size_t wanted)
{
    std::vector<std::string> out;
    size_t pos = 0;
    while (out.size() < wanted) {
        while (pos < line.size() && isWordSeparator(line[pos]))
            ++pos;
        if (pos >= line.size())
            break;
        size_t end = pos;
        while (end < line.size() && !isWordSeparator(line[end]))
            ++end;
        out.push_back(line.substr(pos, end - pos));
        pos = end;
    }
    return out;
}

// The length the argument takes in the one-line form of the command.
size_t shownLength(const std::string& arg, bool quoted)
{
    return arg.size() + (quoted ? 2 : 0);
}

// One name lookup, given up after TRAP_LOOKUP_TIMEOUT_MS: a resolver that
// does not answer must not hold a daemon longer than snmptrap's own run.
// A lookup still running when given up keeps its request, names included
// (the resolver writes into it when it ends): such a request is never freed.
bool lookUpIpv4(const char* name, const char* service, struct sockaddr_in* out)
{
    struct Lookup {
        struct gaicb request;
        struct addrinfo hints;
        std::string name;
        std::string service;
    };
    Lookup* lookup = new Lookup();
    lookup->name = name;
    lookup->service = service != nullptr ? service : "";
    lookup->hints.ai_family = AF_INET;
    lookup->hints.ai_socktype = SOCK_DGRAM;
    lookup->request.ar_name = lookup->name.c_str();
    lookup->request.ar_service = service != nullptr ? lookup->service.c_str() : nullptr;
    lookup->request.ar_request = &lookup->hints;
    struct gaicb* list[1] = {&lookup->request};
    if (getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0) {
        delete lookup;
        return false;
    }
    int64_t deadline = monotonicMs() + TRAP_LOOKUP_TIMEOUT_MS;
    int state;
    while ((state = gai_error(&lookup->request)) == EAI_INPROGRESS) {
        int64_t left = deadline - monotonicMs();
        if (left <= 0)
            break;
        struct timespec wait = {static_cast<time_t>(left / 1000), static_cast<long>(left % 1000) * 1000000L};
        // EAI_INTR (a signal) and EAI_AGAIN (the wait ended) both look again.
        gai_suspend(list, 1, &wait);
    }
    if (state == EAI_INPROGRESS) {
        int cancel = gai_cancel(&lookup->request);
        if (cancel == EAI_ALLDONE && lookup->request.ar_result != nullptr)
            freeaddrinfo(lookup->request.ar_result);
        if (cancel == EAI_CANCELED || cancel == EAI_ALLDONE)
            delete lookup;
        return false;
    }
    struct addrinfo* found = lookup->request.ar_result;
    bool ok = state == 0 && found != nullptr && found->ai_addrlen >= sizeof *out;
    if (ok)
        memcpy(out, found->ai_addr, sizeof *out);
    if (found != nullptr)
        freeaddrinfo(found);
    delete lookup;
    return ok;
}

// The dotted quad of the first IPv4 address name resolves to, or empty.
std::string firstIpv4Address(const char* name, const char* service, struct sockaddr_in* out)
{
    struct sockaddr_in addr;
    memset(&addr, 0, sizeof addr);
    if (!lookUpIpv4(name, service, &addr))
        return std::string();
    char text[INET_ADDRSTRLEN];
    if (inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text) == nullptr)
        return std::string();
    if (out != nullptr)
        *out = addr;
    return text;
}

}   // namespace

std::string sourceAddressToward(const std::string& destination)
{
    // HOST or HOST:PORT; the port only matters to policy routing.
    std::string host = destination;
    std::string port = "162";
    size_t colon = destination.rfind(':');
    if (colon != std::string::npos && destination.find(':') == colon) {
        host = destination.substr(0, colon);
        port = destination.substr(colon + 1);
    }
    struct sockaddr_in peer;
    if (host.empty() || firstIpv4Address(host.c_str(), port.c_str(), &peer).empty())
        return std::string();
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::string();
    // Connecting a datagram socket only picks the route and the source
    // address; nothing is sent.
    std::string source;
    struct sockaddr_in local;
    socklen_t length = sizeof local;
    memset(&local, 0, sizeof local);
    if (connect(fd, reinterpret_cast<struct sockaddr*>(&peer), sizeof peer) == 0 &&
        getsockname(fd, reinterpret_cast<struct sockaddr*>(&local), &length) == 0 && local.sin_family == AF_INET &&
        local.sin_addr.s_addr != htonl(INADDR_ANY)) {
        char text[INET_ADDRSTRLEN];
        if (inet_ntop(AF_INET, &local.sin_addr, text, sizeof text) != nullptr)
            source = text;
    }
    close(fd);
    return source;
}

std::string trapAgentAddress(const std::string& destination)
{
    std::string source = sourceAddressToward(destination);
    if (!source.empty())
        return source;
    char hostName[128];
    memset(hostName, 0, sizeof hostName);
    if (gethostname(hostName, sizeof hostName - 1) != 0) {
        log(LOG_WARNING, "gethostname() failed (%d)", errno);
        return std::string();
    }
    // Empty when the name does not resolve either: snmptrap takes an empty
    // agent address, where a name it cannot resolve would stop the trap.
    return firstIpv4Address(hostName, nullptr, nullptr);
}

bool parseDestinationLine(const std::string& line, std::string* host, std::string* community)
{
    if (!line.empty() && line[0] == '#')
        return false;
    std::vector<std::string> w = words(line, 2);
    if (w.size() < 2)
        return false;
    *host = w[0];
    *community = w[1];
    return true;
}

std::string firstWord(const std::string& line)
{
    std::vector<std::string> w = words(line, 1);
    return w.empty() ? std::string() : w[0];
}

void parse_trap_notification_file(TrapSenderVariant variant)
{
    if (variant == TRAP_SENDER_EVENT)
        log(LOG_INFO, "Parsing trap notification file");
    notifies.clear();

    std::string contents;
    int err = readWholeFile(qxPath(TRAP_FILE), contents);
    if (err != 0) {
        log(LOG_WARNING, "Error opening /usr/qxserver/etc/qxtraps.cfg (%d)", err);
        return;
    }
    size_t pos = 0;
    int lineNumber = 0;
    while (pos < contents.size()) {
        size_t end = contents.find('\n', pos);
        if (end == std::string::npos)
            end = contents.size();
        std::string line = contents.substr(pos, end - pos);
        pos = end + 1;
        ++lineNumber;
        if (!line.empty() && line[0] == '#')
            continue;
        NotifyEntry entry;
        // An overlong line is dropped whole: its pieces are no destinations.
        if (line.size() > TRAP_LINE_MAX || !parseDestinationLine(line, &entry.host, &entry.community)) {
            log(LOG_WARNING, "Parser error in configuration file (line %d)", lineNumber);
            continue;
        }
        notifies.push_back(entry);
    }
}

uint32_t ticksToHundredths(uint64_t ticks, long ticksPerSecond)
{
    if (ticksPerSecond <= 0)
        return 0;
    uint64_t rate = static_cast<uint64_t>(ticksPerSecond);
    // Split so that the product cannot overflow; the result wraps as TimeTicks do.
    uint64_t hundredths = (ticks / rate) * 100 + (ticks % rate) * 100 / rate;
    return static_cast<uint32_t>(hundredths);
}

uint32_t uptime()
{
    static long rate = 0;
    static bool queried = false;
    if (!queried) {
        queried = true;
        errno = 0;
        rate = sysconf(_SC_CLK_TCK);
        if (rate <= 0)
            log(LOG_WARNING, "sysconf(_SC_CLK_TCK) failed (%d)", errno);
    }
    struct tms t;
    clock_t ticks = times(&t);
    return ticksToHundredths(static_cast<uint64_t>(static_cast<unsigned long>(ticks)), rate);
}

char convert_asntype_to_char(int asnType, TrapSenderVariant variant)
{
    switch (asnType) {
    case ASN_TAG_INTEGER:
    case ASN_TAG_SEQUENCE:
        return 'i';
    case ASN_TAG_BIT_STRING:
    case ASN_TAG_OCTET_STRING:
        return 's';
    case ASN_TAG_OBJECT_ID:
        return 'o';
    case ASN_TAG_IPADDRESS:
        return 'a';
    case ASN_TAG_COUNTER:
        return 'c';
    case ASN_TAG_GAUGE:
        return 'u';
    case ASN_TAG_TIMETICKS:
        return 't';
    default:
        log(LOG_WARNING, variant == TRAP_SENDER_EVENT ? "convert_asntype_to_char(): Unknown ASN.1 type!\n"
                                                      : "convert_asntype_to_char(): Unknown ASN.1 type");
        return '\0';
    }
}

std::string trapValueText(const CAttrValue& value, char letter, size_t maxLength)
{
    char number[32];
    switch (letter) {
    case 'i':
        snprintf(number, sizeof number, "%ld", value.getInt32());
        return number;
    case 'c':
    case 'u':
    case 't':
        snprintf(number, sizeof number, "%u", static_cast<uint32_t>(value.getInt32()));
        return number;
    case 'a': {
        uint32_t v = static_cast<uint32_t>(value.getInt32());
        unsigned char b[4];
        memcpy(b, &v, sizeof b);
        snprintf(number, sizeof number, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
        return number;
    }
    case 'o': {
        const void* bytes = value.getVal();
        if (bytes == nullptr || value.isImmediate())
            return std::string();
        size_t n = value.getLen() / sizeof(unsigned long);
        std::vector<unsigned long> arcs(n);
        if (n > 0)
            memcpy(arcs.data(), bytes, n * sizeof(unsigned long));
        CObjId oid(arcs.data(), static_cast<int>(n));
        return oid.len() == 0 ? std::string() : std::string(".") + oid.str();
    }
    case 's': {
        const char* bytes = static_cast<const char*>(value.getVal());
        if (bytes == nullptr || value.isImmediate())
            return std::string();
        size_t n = value.getLen();
        // An argument ends at a NUL byte anyway.
        const void* nul = memchr(bytes, '\0', n);
        if (nul != nullptr)
            n = static_cast<size_t>(static_cast<const char*>(nul) - bytes);
        if (n > maxLength)
            n = maxLength;
        return std::string(bytes, n);
    }
    default:
        return std::string();
    }
}

std::vector<std::string> buildSnmptrapArgs(const char* host, const char* community, const char* oid, const char* argOid,
                                           int trapType, int specificType, int argCount, const CAttrValue* args,
                                           const char* agent, uint32_t timeStamp, TrapSenderVariant variant)
{
    char number[32];
    // -c carries the community and -- ends the options: no word from the
    // destination file is ever read as an option of snmptrap.
    std::vector<std::string> argv = {SNMPTRAP, "-v", "1", "-c", community, "--", host, oid, agent};
    snprintf(number, sizeof number, "%d", trapType);
    argv.push_back(number);
    snprintf(number, sizeof number, "%d", specificType);
    argv.push_back(number);
    snprintf(number, sizeof number, "%u", timeStamp);
    argv.push_back(number);

    size_t shown = 0;
    for (const std::string& a : argv)
        shown += (shown == 0 ? 0 : 1) + a.size();

    std::string id = argOid != nullptr ? argOid : "";
    for (int k = 0; k < argCount && args != nullptr; ++k) {
        const CAttrValue& value = args[k];
        if (value.getVal() == nullptr)
            continue;   // an empty string is left out
        char letter = convert_asntype_to_char(value.asnType(), variant);
        if (letter == '\0')
            continue;   // logged; the other variables still go
        bool quoted = letter == 's';
        // " ID s 'TEXT'" within VARIABLE_MAX characters.
        size_t fixed = 1 + id.size() + 4 + 1;
        size_t room = VARIABLE_MAX > fixed ? VARIABLE_MAX - fixed : 0;
        std::string text = trapValueText(value, letter, room);
        size_t length = 1 + id.size() + 2 + 1 + shownLength(text, quoted);
        if (shown + length > COMMAND_MAX) {
            log(LOG_WARNING, "run_snmptrap(): variable %d left out, command too long", k + 1);
            continue;
        }
        shown += length;
        argv.push_back(id);
        argv.push_back(std::string(1, letter));
        argv.push_back(text);
    }
    return argv;
}

bool run_snmptrap(const char* host, const char* community, const char* oid, const char* argOid, int trapType,
                  int specificType, int argCount, const CAttrValue* args, TrapSenderVariant variant)
{
    std::string agent = trapAgentAddress(host != nullptr ? host : "");
    std::vector<std::string> words =
        buildSnmptrapArgs(host != nullptr ? host : "", community != nullptr ? community : "", oid != nullptr ? oid : "",
                          argOid, trapType, specificType, argCount, args, agent.c_str(), uptime(), variant);

    ChildResult run = qxRunChild(SNMPTRAP, words, TRAP_COMMAND_TIMEOUT_MS);
    if (run.outcome == ChildOutcome::TimedOut) {
        log(LOG_WARNING, "run_snmptrap(): snmptrap for %s killed after %d s", host != nullptr ? host : "",
            TRAP_COMMAND_TIMEOUT_MS / 1000);
        return false;
    }
    if (!run.succeeded()) {
        log(LOG_WARNING, "system() failed (%d)", run.waitStatus);
        return false;
    }
    return true;
}

void send_trap(const char* oid, const char* argOid, int trapType, int specificType, int argCount,
               const CAttrValue* args, TrapSenderVariant variant)
{
    notifyListInUse = 1;
    for (size_t i = 0; i < notifies.size(); ++i) {
        const NotifyEntry& entry = notifies[i];
        bool ok = run_snmptrap(entry.host.c_str(), entry.community.c_str(), oid, argOid, trapType, specificType,
                               argCount, args, variant);
        if (!ok && variant == TRAP_SENDER_NIC)
            log(LOG_WARNING, "send_trap() failed: %s", entry.host.c_str());
    }
    notifyListInUse = 0;
    if (notifyListNeedUpdate) {
        notifyListNeedUpdate = 0;
        parse_trap_notification_file(variant);
    }
}
