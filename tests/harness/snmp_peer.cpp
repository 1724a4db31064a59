/*
 * Runs the net-snmp daemons as private child processes on loopback ports picked by the kernel, and
 * turns the text its command line tools print into rows of OID, type and value. A start prepares a
 * temporary directory, writes a configuration there, spawns the daemon and learns its port from
 * /proc. Requests to snmpd then run one client program each and parse its output, while traps are
 * read back from the log of snmptrapd. The directory, process id and port are shared by all these
 * steps, so a start must have succeeded before a request can work.
 */
#include "snmp_peer.h"

#include "clock.h"
#include "qxpaths.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <poll.h>
#include <set>
#include <signal.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace qxharness {

using qxtest::environmentWith;
using qxtest::monotonicMs;
using qxtest::pauseMs;
using qxtest::reapBlocking;
using qxtest::reapBy;
using qxtest::spawn;

namespace {

// The peer's own programs, not paths of the suite: they are never rooted.
const char* const kSnmpd = "/usr/sbin/snmpd";
const char* const kSnmptrapd = "/usr/sbin/snmptrapd";
const char* const kSnmpget = "/usr/bin/snmpget";
const char* const kSnmpgetnext = "/usr/bin/snmpgetnext";
const char* const kSnmpwalk = "/usr/bin/snmpwalk";
const char* const kSnmpset = "/usr/bin/snmpset";
const char* const kSnmptrap = kSnmptrapProgram;

// How long a daemon may take to bind its socket and to answer its first request.
const int kStartTimeoutMs = 10000;
// Time a daemon has to end after SIGTERM before stop() turns to SIGKILL.
const int kStopTimeoutMs = 5000;

bool executable(const char* path)
{
    return access(path, X_OK) == 0;
}

bool writeText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closed before the check, because buffered text may be written only now and a full disk would
    // show only here.
    out.close();
    return !out.fail();
}

// The UDP port that pid has bound on 127.0.0.1, found through the socket
// inodes of its descriptors; 0 while there is none.
int boundUdpPort(pid_t pid)
{
    std::string base = "/proc/" + std::to_string(pid);
    std::set<unsigned long> inodes;
    DIR* dir = opendir((base + "/fd").c_str());
    // The process may have ended already; launch() treats 0 as "not yet" and looks again.
    if (dir == nullptr)
        return 0;
    while (struct dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        // Long enough for "socket:[" with any inode number. Longer link targets are file paths,
        // which do not match the pattern below, so cutting them does no harm.
        char target[64];
        std::string link = base + "/fd/" + entry->d_name;
        // readlink writes no closing NUL, hence the byte held back for it.
        ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0)
            continue;
        target[n] = '\0';
        unsigned long inode = 0;
        if (sscanf(target, "socket:[%lu]", &inode) == 1)
            inodes.insert(inode);
    }
    closedir(dir);
    if (inodes.empty())
        return 0;

    // The table lists the UDP sockets of the whole network namespace, not only those of pid, which
    // is why each row is checked against the inodes collected above.
    std::istringstream table(qxtest::readFile(base + "/net/udp"));
    std::string line;
    std::getline(table, line);   // header
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
        unsigned long inode = 0;
        // The inode is the tenth field. The two queue sizes count as one field, as do the timer
        // and its expiry, since each pair is joined by a colon.
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
            continue;
        if (inodes.count(inode) == 0)
            continue;
        size_t colon = local.find(':');
        // Any loopback address (127.x.y.z, stored byte-reversed in hex).
        if (colon != 8 || local.compare(6, 2, "7F") != 0)
            continue;
        unsigned long port = strtoul(local.c_str() + colon + 1, nullptr, 16);
        if (port > 0 && port < 65536)
            return static_cast<int>(port);
    }
    // A socket that is open but not yet bound has no row in the table, so this is the normal
    // answer early in a start.
    return 0;
}

// Returns 0 even when remove fails, since another value would end the walk and leave the rest of
// the tree behind.
int removeEntry(const char* path, const struct stat*, int, struct FTW*)
{
    remove(path);
    return 0;
}

// Accepts a dot and digits for each arc, at least one arc: ".1.3" passes, while "1.3", ".1..3" and
// ".1." do not. The size of an arc is not checked.
bool isOidText(const std::string& text)
{
    if (text.size() < 2 || text[0] != '.')
        return false;
    // True right after a dot. A second dot or the end of the text is then an error.
    bool needDigit = false;
    for (char c : text) {
        if (c == '.') {
            if (needDigit)
                return false;
            needDigit = true;
        } else if (isdigit(static_cast<unsigned char>(c))) {
            needDigit = false;
        } else {
            return false;
        }
    }
    return !needDigit;
}

// A text shorter than the prefix compares unequal, so no length check is needed.
bool startsWith(const std::string& s, const char* prefix)
{
    return s.compare(0, strlen(prefix), prefix) == 0;
}

std::string trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t\r\n");
    // Text of nothing but blanks has no first character to keep; the positions below would be
    // npos.
    if (b == std::string::npos)
        return std::string();
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Type word and normalised value from the text after "= ".
void interpret(VarBind* vb)
{
    // Both results are cleared first because parseVarBinds calls this again on the same row each
    // time a further line has been added to raw.
    const std::string& raw = vb->raw;
    vb->type.clear();
    vb->value.clear();
    // These three answers take the place of a value. They get a type word of their own and leave
    // value empty.
    if (startsWith(raw, "No Such Object available")) {
        vb->type = "noSuchObject";
        return;
    }
    if (startsWith(raw, "No Such Instance currently exists")) {
        vb->type = "noSuchInstance";
        return;
    }
    if (startsWith(raw, "No more variables left in this MIB View")) {
        vb->type = "endOfMibView";
        return;
    }
    std::string rest = raw;
    size_t colon = raw.find(':');
    // A colon ends a type word only when a blank, a line break or the end follows. "INTEGER: 5"
    // has a type; in "12:34" the colon belongs to the value.
    if (colon != std::string::npos && colon > 0 &&
        (colon + 1 == raw.size() || raw[colon + 1] == ' ' || raw[colon + 1] == '\n')) {
        // Only letters, digits and hyphens make a type word, so "Hex-STRING" counts, but a message
        // with a blank or bracket before its colon does not and stays whole in value.
        bool word = true;
        for (size_t i = 0; i < colon && word; ++i) {
            unsigned char c = static_cast<unsigned char>(raw[i]);
            word = isalnum(c) || c == '-';
        }
        if (word) {
            vb->type = raw.substr(0, colon);
            // Skips the colon and the character after it. When the text ends at the colon, substr
            // would be asked to start past the end and throw, hence the test.
            rest = colon + 2 <= raw.size() ? raw.substr(colon + 2) : std::string();
        }
    }
    if (vb->type.empty() && startsWith(raw, "\""))
        vb->type = "STRING";   // net-snmp prints an empty octet string as "" alone

    if (vb->type == "STRING" && startsWith(rest, "\"")) {
        for (size_t i = 1; i < rest.size(); ++i) {
            // A backslash stands for the character after it: a\"b is read as a"b. One at the very
            // end has nothing to escape and is kept.
            if (rest[i] == '\\' && i + 1 < rest.size()) {
                vb->value += rest[++i];
            } else if (rest[i] == '"') {
                // The first unescaped quote ends the value. If the string goes on in a later line
                // there is none yet, and the value is worked out again once that line is joined.
                break;
            } else {
                vb->value += rest[i];
            }
        }
    } else if (vb->type == "Hex-STRING") {
        // Reading by blanks also crosses line breaks, so a long value printed over several lines
        // gives the same single row of pairs.
        std::istringstream pairs(rest);
        std::string pair;
        while (pairs >> pair) {
            for (char& c : pair)
                c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
            if (!vb->value.empty())
                vb->value += ' ';
            vb->value += pair;
        }
    } else if (vb->type == "Timeticks" && startsWith(rest, "(")) {
        // Only the number in brackets is kept: "(8305) 0:01:23.05" gives 8305.
        size_t close = rest.find(')');
        vb->value = rest.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    } else {
        vb->value = trim(rest);
    }
}

}   // namespace

// Starts a program without waiting for it and returns its process id, or -1. Output and errors go
// to the end of the same file, so several runs can share it. The caller has to reap the child.
pid_t startProcess(const std::vector<std::string>& argv, const Environment& overrides, const std::string& outputPath)
{
    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    pid_t child = in >= 0 && out >= 0 ? spawn(argv, environmentWith(overrides), in, out, out) : -1;
    if (in >= 0)
        close(in);
    if (out >= 0)
        close(out);
    return child;
}

// Splits at the first " = ", so a value may contain that text itself. Returns false with *out
// untouched when the line does not start a row.
bool parseVarBindLine(const std::string& line, VarBind* out)
{
    size_t eq = line.find(" = ");
    size_t skip = 3;
    // An empty value can leave the line ending in " =" with no blank after it; then only two
    // characters are skipped.
    if (eq == std::string::npos && line.size() > 2 && line.compare(line.size() - 2, 2, " =") == 0) {
        eq = line.size() - 2;
        skip = 2;
    }
    if (eq == std::string::npos)
        return false;
    std::string oid = line.substr(0, eq);
    // Keeps a later line of a multi-line string, or a message that happens to contain " = ", from
    // being taken for a new row.
    if (!isOidText(oid))
        return false;
    out->oid = oid;
    out->raw = line.substr(eq + skip);
    interpret(out);
    return true;
}

std::vector<VarBind> parseVarBinds(const std::string& output)
{
    std::vector<VarBind> rows;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        std::string line = output.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? output.size() : end + 1;
        VarBind vb;
        if (parseVarBindLine(line, &vb)) {
            rows.push_back(vb);
        } else if (!rows.empty()) {
            // A value with a line break is printed over several lines. The lines STRING: "a and b"
            // are joined again and give the value a, newline, b. Lines before the first row are
            // dropped.
            rows.back().raw += "\n" + line;
            interpret(&rows.back());
        }
    }
    return rows;
}

// The pointer leads into rows and is valid only while that vector lives unchanged. With duplicate
// OIDs the first row wins.
const VarBind* findVarBind(const std::vector<VarBind>& rows, const std::string& oid)
{
    for (const auto& r : rows)
        if (r.oid == oid)
            return &r;
    return nullptr;
}

std::string valueOf(const std::vector<VarBind>& rows, const std::string& oid)
{
    const VarBind* r = findVarBind(rows, oid);
    // The marker keeps a missing row apart from a row whose value is empty.
    return r == nullptr ? "<absent>" : r->value;
}

bool snmpdAvailable()
{
    return executable(kSnmpd) && executable(kSnmpget) && executable(kSnmpgetnext) && executable(kSnmpwalk) &&
           executable(kSnmpset);
}

bool snmptrapdAvailable()
{
    return executable(kSnmptrapd) && executable(kSnmptrap);
}

// ---------------------------------------------------------------- PrivatePeer

PrivatePeer::~PrivatePeer()
{
    // The daemon has to be gone before its directory is, or it could still write files there.
    stop();
    // FTW_DEPTH visits a directory after its contents, as remove needs it empty; FTW_PHYS keeps
    // the walk from following symbolic links out of the tree.
    if (!dir.empty())
        nftw(dir.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

void PrivatePeer::stop()
{
    // Makes a repeated stop, or one after a failed start, do nothing. It also keeps kill from
    // getting -1, which would signal every process it may.
    if (pid <= 0)
        return;
    int status = 0;
    kill(pid, SIGTERM);
    if (!reapBy(pid, monotonicMs() + kStopTimeoutMs, &status)) {
        kill(pid, SIGKILL);
        reapBlocking(pid, &status);
    }
    // Forgets the id once reaped, as the system may give it to another process. The directory
    // stays, so the log can still be read and a later start can use it again.
    pid = -1;
    boundPort = 0;
}

std::string PrivatePeer::logText() const
{
    return dir.empty() ? std::string() : qxtest::readFile(logPath());
}

// Used for the client tools and, through launch(), for the daemons. The private directories keep
// the user's own net-snmp configuration and saved state out of the results.
Environment PrivatePeer::clientEnvironment() const
{
    Environment env;
    env["MIBS"] = "";
    env["SNMP_PERSISTENT_DIR"] = dir + "/persist";
    env["SNMPCONFPATH"] = dir + "/clientconf";
    return env;
}

// Always returns false, so that callers can report and leave in one statement. Once there is a
// directory, the daemon's output and log are added to the message.
bool PrivatePeer::fail(const std::string& why)
{
    failure = why;
    if (!dir.empty()) {
        failure += "\n--- daemon output ---\n" + qxtest::readFile(dir + "/daemon.out");
        failure += "\n--- daemon log ---\n" + logText();
    }
    return false;
}

bool PrivatePeer::prepareDirectory(const char* prefix)
{
    failure.clear();
    // A second start reuses the directory of the first.
    if (!dir.empty())
        return true;
    const char* tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + prefix + ".XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable buffer with a closing
    // NUL.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr)
        return fail(std::string("mkdtemp: ") + strerror(errno));
    // Stored before the subdirectories are made, so the destructor removes the tree even if that
    // fails.
    dir = buf.data();
    if (mkdir((dir + "/persist").c_str(), 0700) != 0 || mkdir((dir + "/clientconf").c_str(), 0700) != 0)
        return fail(std::string("mkdir: ") + strerror(errno));
    return true;
}

// Needs prepareDirectory() first. Returns true once the daemon has bound its port, which does not
// yet mean that it answers.
bool PrivatePeer::launch(const std::vector<std::string>& argv, const Environment& extra)
{
    if (running())
        return fail("already running");
    Environment env = clientEnvironment();
    // Settings of the caller replace the defaults of the same name.
    for (const auto& kv : extra)
        env[kv.first] = kv.second;

    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int out = open((dir + "/daemon.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || out < 0) {
        // close may change errno, so it is saved for the message; the same holds after spawn
        // below.
        int e = errno;
        if (in >= 0)
            close(in);
        if (out >= 0)
            close(out);
        return fail(std::string("open: ") + strerror(e));
    }
    pid = spawn(argv, environmentWith(env), in, out, out);
    int e = errno;
    close(in);
    close(out);
    if (pid < 0)
        return fail(std::string("fork: ") + strerror(e));

    long long deadline = monotonicMs() + kStartTimeoutMs;
    for (;;) {
        int status = 0;
        // A deadline of now makes this a mere look. It comes before the port check, so a daemon
        // that dies at once is reported with its status and not after the full timeout.
        if (reapBy(pid, monotonicMs(), &status)) {
            pid = -1;
            return fail(argv[0] + " ended with status " + std::to_string(status) + " before binding");
        }
        boundPort = boundUdpPort(pid);
        if (boundPort > 0)
            return true;
        if (monotonicMs() >= deadline) {
            // Stopped before fail() reads the log, so the message includes what the daemon wrote
            // while ending.
            stop();
            return fail(argv[0] + " bound no UDP port on loopback in time");
        }
        pauseMs(5);
    }
}

// ---------------------------------------------------------------- PrivateSnmpd

bool PrivateSnmpd::start(const std::vector<PassLine>& passLines, const Environment& env)
{
    // Checked again by startWithConfig, which can also be called directly; its second
    // prepareDirectory call then finds the directory and returns at once.
    if (running())
        return fail("snmpd already running");
    if (!prepareDirectory("qxsnmpd"))
        return false;
    // The two communities match the client calls: get, getNext and walk use public, set uses
    // private, the only one allowed to write.
    std::string conf = "rocommunity   public   127.0.0.1\n"
                       "rwcommunity   private  127.0.0.1\n"
                       "dontLogTCPWrappersConnects yes\n";
    for (const PassLine& p : passLines) {
        // One config line per pass program: a blank or control character
        // would change what snmpd reads.
        bool clean = !p.program.empty() && p.program[0] == '/';
        for (char c : p.program)
            clean = clean && !isspace(static_cast<unsigned char>(c)) && !iscntrl(static_cast<unsigned char>(c));
        if (!isOidText(p.subtree) || !clean)
            return fail("bad pass line: " + p.subtree + " " + p.program);
        if (!executable(p.program.c_str()))
            return fail("pass program is not executable: " + p.program);
        if (p.priority < 0 || p.priority > 255)
            return fail("bad pass priority for " + p.subtree);
        // A priority of 0 leaves the option out and so keeps snmpd's default. Priority 10 gives a
        // line such as "pass -p 10 .1.3.6 /path/agent".
        conf += "pass " + (p.priority != 0 ? "-p " + std::to_string(p.priority) + " " : std::string()) + p.subtree +
                " " + p.program + "\n";
    }
    return startWithConfig(conf, env);
}

bool PrivateSnmpd::startWithConfig(const std::string& conf, const Environment& env)
{
    if (running())
        return fail("snmpd already running");
    if (!prepareDirectory("qxsnmpd"))
        return false;
    std::string confPath = dir + "/snmpd.conf";
    if (!writeText(confPath, conf))
        return fail("cannot write " + confPath);

    // With -f the spawned process stays the daemon itself, which launch() relies on to find its
    // port and see it end. -C with -c reads this configuration alone, and port 0 lets the kernel
    // choose, so several tests can run side by side.
    if (!launch({kSnmpd, "-f", "-C", "-c", confPath, "-Lf", logPath(), "-p", dir + "/snmpd.pid", "-I", "-smux",
                 "udp:127.0.0.1:0"},
                env))
        return false;

    // snmpd answers its own system group: sysUpTime proves it serves requests.
    long long deadline = monotonicMs() + kStartTimeoutMs;
    std::string last;
    for (;;) {
        SnmpResult probe = get(".1.3.6.1.2.1.1.3.0");
        if (probe.status == 0 && probe.rows.size() == 1 && probe.rows[0].type == "Timeticks")
            return true;
        last = probe.out + probe.err;
        int status = 0;
        if (reapBy(pid, monotonicMs(), &status)) {
            pid = -1;
            return fail("snmpd ended with status " + std::to_string(status));
        }
        // Looked at only after a probe, which may itself wait 3 seconds, so the start can take a
        // little longer than its limit.
        if (monotonicMs() >= deadline) {
            stop();
            return fail("snmpd did not answer in time: " + last);
        }
        pauseMs(10);
    }
}

SnmpResult PrivateSnmpd::tool(const std::string& program, const std::string& community,
                              const std::vector<std::string>& args) const
{
    SnmpResult result;
    // Without a daemon there is no port to ask; the caller gets the reason in err and no rows.
    if (!running()) {
        result.err = "snmpd is not running";
        return result;
    }
    // -On prints OIDs as numbers, the only form the parser accepts, and -Oe prints enumerated
    // integers as bare numbers. With -r 0 a request is sent once, so a slow set is not carried out
    // twice.
    std::vector<std::string> argv = {
        program, "-v2c", "-c", community, "-On", "-Oe", "-t", "3", "-r", "0", "127.0.0.1:" + std::to_string(port())};
    argv.insert(argv.end(), args.begin(), args.end());
    // Assigns only the ProcessResult part of the result; the rows are then parsed from standard
    // output, not from the error text.
    static_cast<ProcessResult&>(result) = runProcess(argv, clientEnvironment());
    result.rows = parseVarBinds(result.out);
    return result;
}

SnmpResult PrivateSnmpd::get(const std::string& oid) const
{
    return tool(kSnmpget, "public", {oid});
}

std::string PrivateSnmpd::value(const std::string& oid) const
{
    SnmpResult r = get(oid);
    // An answer such as noSuchInstance is still one row, so it gives an empty value here and not
    // the marker.
    return r.rows.size() == 1 ? r.rows[0].value : "<none>";
}

bool PrivateSnmpd::waitForValue(const std::string& oid, const std::string& want, const std::string& between,
                                int timeoutMs) const
{
    // The get of between comes before each look because snmpd may answer a repeated request from
    // its cache of the last pass command. It must therefore name another object than oid.
    QxDeadline deadline(timeoutMs);
    for (;;) {
        get(between);
        if (value(oid) == want)
            return true;
        // Tested after the look, so even a timeout of 0 makes one attempt.
        if (deadline.passed())
            return false;
        usleep(50000);
    }
}

SnmpResult PrivateSnmpd::getNext(const std::string& oid) const
{
    return tool(kSnmpgetnext, "public", {oid});
}

SnmpResult PrivateSnmpd::walk(const std::string& oid) const
{
    return tool(kSnmpwalk, "public", {oid});
}

SnmpResult PrivateSnmpd::set(const std::string& oid, char typeLetter, const std::string& value) const
{
    return tool(kSnmpset, "private", {oid, std::string(1, typeLetter), value});
}

// ------------------------------------------------------------ PrivateSnmptrapd

bool PrivateSnmptrapd::start(const Environment& env, const std::string& address)
{
    if (running())
        return fail("snmptrapd already running");
    if (!prepareDirectory("qxtrapd"))
        return false;
    // %a and an explicit agent address keep snmptrapd from resolving names.
    std::string conf = "disableAuthorization yes\n"
                       "format1 V1TRAP enterprise=%N agent=%a generic=%w specific=%q uptime=%T vars:%V| %v\\n\n";
    std::string confPath = dir + "/snmptrapd.conf";
    if (!writeText(confPath, conf))
        return fail("cannot write " + confPath);
    // Traps sent once the socket is bound wait in its queue: no probe needed.
    return launch({kSnmptrapd, "-f", "-C", "-c", confPath, "-Lf", logPath(), "-p", dir + "/snmptrapd.pid", "-n", "-On",
                   "udp:" + address + ":0"},
                  env);
}

std::vector<std::string> PrivateSnmptrapd::traps() const
{
    std::vector<std::string> lines;
    std::istringstream log(logText());
    std::string line;
    while (std::getline(log, line)) {
        // The format line of the configuration begins each trap with this word; the daemon's own
        // messages in the same log are passed over.
        if (startsWith(line, "V1TRAP "))
            lines.push_back(line);
    }
    return lines;
}

bool PrivateSnmptrapd::waitForTrap(const std::function<bool(const std::string&)>& matches, int timeoutMs,
                                   std::string* line) const
{
    // The whole log is read again in each round, so a trap that came before this call matches too,
    // and the earliest match is the one returned. A caller that looks for a second, similar trap
    // needs a condition that tells them apart.
    long long deadline = monotonicMs() + timeoutMs;
    for (;;) {
        for (const std::string& trap : traps()) {
            if (matches(trap)) {
                if (line != nullptr)
                    *line = trap;
                return true;
            }
        }
        if (monotonicMs() >= deadline)
            return false;
        pauseMs(10);
    }
}

bool PrivateSnmptrapd::waitForTrap(const std::string& text, int timeoutMs, std::string* line) const
{
    // The lambda may hold text by reference, since it is used only until this call returns.
    return waitForTrap([&text](const std::string& trap) { return trap.find(text) != std::string::npos; }, timeoutMs,
                       line);
}

}   // namespace qxharness
