// A private net-snmp peer for end-to-end tests: an snmpd that runs our pass
// agents, an snmptrapd that logs what it receives, and the real client tools,
// all on 127.0.0.1 with nothing written outside a temporary directory.
#ifndef QX_HARNESS_SNMP_PEER_H
#define QX_HARNESS_SNMP_PEER_H

#include "qxtest.h"

#include <functional>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace qxharness {

// Running a program to its end lives in the shared test support; the
// harness's callers know it by these names too.
typedef qxtest::Environment Environment;
typedef qxtest::ProcessResult ProcessResult;
using qxtest::runProcess;

// Starts argv[0] (an absolute path) in the background as runProcess does, its
// standard output and error appended to outputPath. The child's PID, or -1.
pid_t startProcess(const std::vector<std::string>& argv, const Environment& overrides, const std::string& outputPath);

// One "OID = TYPE: value" line of snmpget/snmpwalk -On output.
struct VarBind {
    std::string oid;
    // The tool's type word ("INTEGER", "Gauge32", "Counter32", "Timeticks",
    // "IpAddress", "OID", "STRING", "Hex-STRING", ...). An empty octet string,
    // which net-snmp prints as `""` without a type, reads as "STRING". The
    // exceptions read as "noSuchObject", "noSuchInstance" and "endOfMibView".
    std::string type;
    // STRING unquoted and unescaped; Hex-STRING as upper-case pairs with one
    // blank between them; Timeticks as the number of hundredths; others trimmed.
    std::string value;
    std::string raw;   // everything after "= ", continuation lines included
};

bool parseVarBindLine(const std::string& line, VarBind* out);
// Every variable of a tool's output; a line that does not start a variable
// continues the value of the one before (multi-line strings and hex dumps).
std::vector<VarBind> parseVarBinds(const std::string& output);
// The variable of that identifier among the rows, or nullptr.
const VarBind* findVarBind(const std::vector<VarBind>& rows, const std::string& oid);
// Its value, or "<absent>".
std::string valueOf(const std::vector<VarBind>& rows, const std::string& oid);

struct SnmpResult : ProcessResult {
    std::vector<VarBind> rows;   // parsed from out
};

// Are the daemons and client tools of net-snmp installed?
bool snmpdAvailable();
bool snmptrapdAvailable();

#define QX_REQUIRE_SNMPD()                                                                                             \
    QX_REQUIRE(qxharness::snmpdAvailable(), "net-snmp's snmpd and client tools are not installed")
#define QX_REQUIRE_SNMPTRAPD()                                                                                         \
    QX_REQUIRE(qxharness::snmptrapdAvailable(), "net-snmp's snmptrapd and snmptrap are not installed")

// What the private daemons have in common: a temporary directory, the child
// process and the UDP port it bound on 127.0.0.1.
class PrivatePeer {
public:
    PrivatePeer(const PrivatePeer&) = delete;
    PrivatePeer& operator=(const PrivatePeer&) = delete;

    // Ends the daemon (SIGTERM, then SIGKILL) and reaps it. Safe to repeat.
    void stop();
    bool running() const { return pid > 0; }
    int port() const { return boundPort; }
    pid_t processId() const { return pid; }
    const std::string& directory() const { return dir; }
    // Why start() failed, with the daemon's own output.
    const std::string& error() const { return failure; }
    // The daemon's log file (-Lf).
    std::string logText() const;
    // The environment the client tools run with (private persistent and
    // configuration directories, no MIB loading).
    Environment clientEnvironment() const;

protected:
    PrivatePeer() = default;
    ~PrivatePeer();

    bool prepareDirectory(const char* prefix);
    bool launch(const std::vector<std::string>& argv, const Environment& extra);
    bool fail(const std::string& why);
    std::string logPath() const { return dir + "/daemon.log"; }

    std::string dir;
    std::string failure;
    pid_t pid = -1;
    int boundPort = 0;
};

struct PassLine {
    std::string subtree;   // ".1.3.6.1.4.1.47319.2.23.99"
    std::string program;   // absolute path of the pass program
    // The registration priority ("pass -p N"), 0 for snmpd's default. A
    // subtree snmpd answers itself (MIB-II) needs a value below 127.
    int priority = 0;
};

class PrivateSnmpd : public PrivatePeer {
public:
    PrivateSnmpd() = default;
    ~PrivateSnmpd() = default;

    // Writes a private snmpd.conf with the pass lines, starts snmpd on a free
    // port of 127.0.0.1 with `env` added to its environment (its pass programs
    // inherit it) and waits until it answers. False, with error(), otherwise.
    bool start(const std::vector<PassLine>& passLines, const Environment& env = Environment());
    // The same with a configuration of the caller's own (communities, views,
    // pass lines, includeDir); the listening address stays the private one.
    // Reads go out with "public", sets with "private", as the file allows.
    bool startWithConfig(const std::string& conf, const Environment& env = Environment());

    // The client tools, with -v2c -On -Oe -t 3 -r 0 against this snmpd
    // (community "public" for reads, "private" for sets).
    SnmpResult get(const std::string& oid) const;
    SnmpResult getNext(const std::string& oid) const;
    SnmpResult walk(const std::string& oid) const;
    // The value a get of oid answers; "<none>" without exactly one row.
    std::string value(const std::string& oid) const;
    // Polls oid until it answers want, for at most timeoutMs. snmpd answers
    // a command line that repeats the previous one from its cache for 30 s,
    // so each look is preceded by a get of `between`: every look runs the agent.
    bool waitForValue(const std::string& oid, const std::string& want, const std::string& between,
                      int timeoutMs = 10000) const;
    // typeLetter as snmpset takes it: i u t a o s x d b ...
    SnmpResult set(const std::string& oid, char typeLetter, const std::string& value) const;
    // Any net-snmp client (absolute path) with the common arguments, then args.
    SnmpResult tool(const std::string& program, const std::string& community,
                    const std::vector<std::string>& args) const;
};

class PrivateSnmptrapd : public PrivatePeer {
public:
    PrivateSnmptrapd() = default;
    ~PrivateSnmptrapd() = default;

    // Starts snmptrapd on a free port of 127.0.0.1 (or of another loopback
    // address), accepting every community and logging each trap as one line
    // beginning "V1TRAP ":
    // "V1TRAP enterprise=%N agent=%a generic=%w specific=%q uptime=%T vars:..."
    bool start(const Environment& env = Environment(), const std::string& address = "127.0.0.1");

    // The trap lines logged so far.
    std::vector<std::string> traps() const;
    // Waits until a logged trap line satisfies the predicate (or contains the
    // text); the line is stored in *line. False when timeoutMs passes first.
    bool waitForTrap(const std::function<bool(const std::string&)>& matches, int timeoutMs,
                     std::string* line = nullptr) const;
    bool waitForTrap(const std::string& text, int timeoutMs, std::string* line = nullptr) const;
};

}   // namespace qxharness

#endif
