#include "trcagt.h"

#include "agent.h"
#include "agentidentity.h"
#include "filelock.h"
#include "log.h"
#include "object.h"
#include "qxpaths.h"
#include "subtrees.h"
#include "registry.h"
#include "rootpath.h"
#include "safefile.h"
#include "signalprog.h"
#include "trapsend.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char MIB[] = QX_SUBTREE_QXTRCAGT;
const char* const TRAP_FILE = kTrapDestinationFile;
// Serialises the changes. Not the destination file itself: the rename
// replaces that, and a lock on a replaced file guards nothing.
const char* const TRAP_LOCK = kTrapDestinationLock;
const char* const PROGRAM_FILE = kTrcagtProgram;
const char VERSION_KEY[] = "SOFTWARE\\Quenmark\\Porlavix=Version";

// The lines of a file; a last line without a line feed is a line too.
std::vector<std::string> linesOf(const std::string& contents)
{
    // Empty contents give no lines. A final line feed adds no empty line, but one in the middle
    // does: "a\n\nb\n" gives "a", "" and "b".
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < contents.size()) {
        size_t end = contents.find('\n', pos);
        if (end == std::string::npos)
            end = contents.size();
        lines.push_back(contents.substr(pos, end - pos));
        pos = end + 1;
    }
    return lines;
}

bool isHostNameLabelChar(char c)
{
    return isalnum(static_cast<unsigned char>(c)) || c == '-';
}

bool isHostName(const std::string& name)
{
    if (name.empty() || name.size() > 253)
        return false;
    bool numeric = true;
    size_t start = 0;
    // The test is <= so that the empty label after a final dot is still seen: for "a." the second
    // pass starts at 2, finds length 0 and refuses the name. Without a further dot, start becomes
    // size + 1 and the loop ends.
    while (start <= name.size()) {
        size_t end = name.find('.', start);
        if (end == std::string::npos)
            end = name.size();
        size_t length = end - start;
        if (length == 0 || length > 63)
            return false;
        if (name[start] == '-' || name[end - 1] == '-')
            return false;
        for (size_t i = start; i < end; ++i) {
            if (!isHostNameLabelChar(name[i]))
                return false;
            if (!isdigit(static_cast<unsigned char>(name[i])))
                numeric = false;
        }
        start = end + 1;
    }
    // Digits and dots only is meant as an address: it must be a valid one.
    if (numeric) {
        struct in_addr a;
        return inet_pton(AF_INET, name.c_str(), &a) == 1;
    }
    return true;
}

bool isPort(const std::string& port)
{
    // At most five digits, so strtol cannot overflow. Leading zeros pass ("00162" is 162), while
    // "0" and "65536" fail the range test below.
    if (port.empty() || port.size() > 5)
        return false;
    for (char c : port) {
        if (!isdigit(static_cast<unsigned char>(c)))
            return false;
    }
    long n = strtol(port.c_str(), nullptr, 10);
    return n >= 1 && n <= 65535;
}

bool isIPv6(const std::string& text)
{
    struct in6_addr a;
    return inet_pton(AF_INET6, text.c_str(), &a) == 1;
}

std::string hostOf(const SnmpValue& value)
{
    const unsigned char* bytes = value.getBytes();
    return bytes == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(bytes), value.getLength());
}

// An edit fills newContents with the complete new file and returns 0; any other result makes
// changeDestinations give up before the file is touched.
typedef int (*HostEdit)(const std::string& host, std::string* newContents);

// The change shared by both setters: checked value, lock, new file swapped
// in, daemons told. Errors are logged with the setter's format.
bool changeDestinations(const SnmpValue& value, HostEdit edit, const char* editError, const char* logFormat)
{
    std::string host = hostOf(value);
    if (!isValidTrapHost(host)) {
        log(LOG_INFO, logFormat, "invalid host");
        snmpSetError(SNMP_ERR_WRONG_VALUE);
        return false;
    }
    try {
        FileLocker locker(qxPath(TRAP_LOCK));
        locker.lock();
        std::string contents;
        if (edit(host, &contents) != 0)
            throw Error(editError);
        if (safeRewrite(qxPath(TRAP_FILE), contents, 0600) != 0)
            throw Error("rename() error");
        signalTrapDaemons();
        locker.unlock();
        return true;
    } catch (const Error& e) {
        log(LOG_INFO, logFormat, e.getErrorMessage().c_str());
        return false;
    }
}

}   // namespace

bool loadObjects(const AgentRequest&)
{
    SnmpRegistrar add(objects, MIB);
    add.revision(getMIBRevisionMajor, getMIBRevisionMinor);
    add.agentTable({{agentCount, 1, 0}, getAgentIndex, getAgentName, getAgentVersion, getAgentDate});
    // Writing a host to .3.1.0 removes it and writing one to .3.2.0 adds it; the pair of setters
    // differs only in the edit passed on.
    add.scalar(".3.1.0", SNMP_STRING, SNMP_READWRITE, getCfgRemove, setCfgRemove);
    add.scalar(".3.2.0", SNMP_STRING, SNMP_READWRITE, getCfgAdd, setCfgAdd);
    add.scalar(".3.3.0", SNMP_INTEGER, SNMP_READONLY, getCfgRestart);
    return true;
}

int agentCount(int, const SnmpOid&)
{
    return 1;
}

bool getMIBRevisionMajor(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(1);
}

bool getMIBRevisionMinor(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(0);
}

bool getAgentIndex(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(0);
}

bool getAgentName(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue("QX Tarvane Trap Configuration SNMP Agent", 0);
}

bool getAgentVersion(int, SnmpValue* value, const SnmpOid&)
{
    return setRegistryText(value, VERSION_KEY, 37);
}

// The agent table of this agent carries the date with a trailing zero byte.
bool getAgentDate(int, SnmpValue* value, const SnmpOid&)
{
    return setProgramDate(value, qxPath(PROGRAM_FILE), 7);
}

bool getCfgRemove(int, SnmpValue* value, const SnmpOid&)
{
    // The object is a command rather than a stored value, so reading it gives an empty string
    // whatever was written last.
    return value->setValue("", 0);
}

bool getCfgAdd(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue("", 0);
}

bool getCfgRestart(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(1);
}

bool setCfgAdd(int, const SnmpValue& value, const SnmpOid&)
{
    return changeDestinations(value, addHostEntry, "addHostEntry() error", "setCfgAdd() : %s\n");
}

bool setCfgRemove(int, const SnmpValue& value, const SnmpOid&)
{
    return changeDestinations(value, removeHostEntry, "removeHostEntry() error", "setCfgRemove() : %s\n");
}

bool isValidTrapHost(const std::string& host)
{
    // The limit of 300 covers the whole text with brackets and port; isHostName applies its own
    // limit of 253 to the name alone.
    if (host.empty() || host.size() > 300 || host[0] == '-')
        return false;
    for (char c : host) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u <= ' ' || u >= 0x7f)
            return false;
    }
    // For "[::1]:162" the bracket closes at 4, "::1" is checked as the address and "162" as the
    // port. "[::1]" ends at the bracket and is complete, while "[::1]:" fails because its port is
    // empty.
    if (host[0] == '[') {
        size_t close = host.find(']');
        if (close == std::string::npos || !isIPv6(host.substr(1, close - 1)))
            return false;
        if (close + 1 == host.size())
            return true;
        return host[close + 1] == ':' && isPort(host.substr(close + 2));
    }
    // Two colons or more can only be a bare IPv6 address, as a name or IPv4 address has at most
    // the one before its port. So "fe80::1:162" is read wholly as an address; a port needs the
    // brackets.
    size_t colon = host.find(':');
    if (colon != std::string::npos && host.find(':', colon + 1) != std::string::npos)
        return isIPv6(host);
    if (colon == std::string::npos)
        return isHostName(host);
    return isHostName(host.substr(0, colon)) && isPort(host.substr(colon + 1));
}

int addHostEntry(const std::string& host, std::string* newContents)
{
    std::string contents;
    if (readWholeFile(qxPath(TRAP_FILE), contents) != 0)
        return -1;
    newContents->clear();
    bool present = false;
    // Every old line is copied unchanged, and a last line without a line feed gains one, so the
    // new entry cannot be glued to it.
    for (const std::string& line : linesOf(contents)) {
        *newContents += line;
        *newContents += '\n';
        // The whole first word must match, so "box" and "box:162" count as two destinations. A
        // host already present still gives 0, and the caller then rewrites the file with the same
        // entries.
        if (firstWord(line) == host)
            present = true;
    }
    if (!present)
        *newContents += host + " public\n";
    return 0;
}

int removeHostEntry(const std::string& host, std::string* newContents)
{
    std::string contents;
    if (readWholeFile(qxPath(TRAP_FILE), contents) != 0)
        return -1;
    newContents->clear();
    bool found = false;
    for (const std::string& line : linesOf(contents)) {
        // Comments and empty lines are kept before any word is compared, so a destination that is
        // commented out is neither removed nor counted as found.
        if (line.empty() || line[0] == '#') {
            *newContents += line + '\n';
            continue;
        }
        std::string word = firstWord(line);
        if (word.empty())
            continue;
        // The loop goes on after a match, so a host listed twice loses both lines.
        if (word == host) {
            found = true;
            continue;
        }
        *newContents += line + '\n';
    }
    // With no match the caller throws before its rewrite, so removing an unknown host leaves the
    // file as it was and signals no daemon.
    return found ? 0 : -1;
}

int signalTrapDaemons()
{
    return qxSignalProgram("qxnictrapd", SIGHUP) + qxSignalProgram("qxevttrapd", SIGHUP);
}
