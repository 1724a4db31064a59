// What one SNMP request costs each agent of the suite, beside the floor.
//
// snmpd starts a pass program for every object of a walk, so an agent's whole
// run is what a manager waits for. Each agent runs here over a fixture root of
// realistic size, a get and a get-next on its largest table, by the loop snmpd
// uses (fork, execv, stdout and stderr on one pipe, read to the end, waitpid),
// in alternating batches with a statically linked C program that prints a
// three-line answer. The figure per request is the median over the batches of
// agent time / floor time, with the spread (lowest and highest batch) beside
// it; with valgrind installed, the instructions of one run are counted too
// (callgrind). A realistic fixture and one four times its size stand side by
// side so that a cost growing with the table shows.
//
// An agent that asks a service has a floor of its own: a static client
// (qxsvcfloor) making the same exchange with the running service, recorded
// from one run of the agent with strace. Its line gives that client against
// the static program, and the agent against that client.
//
// The NIC agent runs over real veth interfaces of a private network
// namespace (as "unshare -rn" gives), named as the fixture lists them.
//
// Usage: qxbench [-r rounds] [-b batch] [-c] [-w] [AGENT...]
//   -c   no callgrind counts;  AGENT: only these (e.g. qxnicagt)
//   -w   instead: a walk of the SEL table through snmpd, per object, beside
//        walks of the test agent
//   QXBENCH_KEEP=DIR keeps each run's callgrind profile in DIR (callgrind.N).

#include "NICParameters.h"
#include "asrparams.h"
#include "clock.h"
#include "nictest.h"
#include "process.h"
#include "qxevtapi.h"
#include "qxevtsim.h"
#include "qxpaths.h"
#include "qxtest.h"
#include "snmp_peer.h"
#include "rootpath.h"
#include "smbiosimage.h"
#include "vcptest.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Subtree prefixes in the leading-dot form the requests use. The fixtures append the rest of the
// object identifier, as in NIC + ".2.1.1.10.16".
const std::string NIC = ".1.3.6.1.4.1.47319.2.23.18";
const std::string VCP = ".1.3.6.1.4.1.47319.2.23.15";
const std::string TRC = ".1.3.6.1.4.1.47319.2.23.13";
const std::string EVT = ".1.3.6.1.4.1.47319.2.23.19";
const std::string SEL = ".1.3.6.1.4.1.47319.2.23.29";
const std::string TAT = ".1.3.6.1.4.1.47319.2.23.32";
const std::string TST = ".1.3.6.1.4.1.47319.2.23.99";
const std::string SWV = ".1.3.6.1.4.1.47319.2.23.24";
const std::string ASR = ".1.3.6.1.4.1.47319.2.23.25";
const std::string CAG = ".1.3.6.1.4.1.47319.2.23.28";
const std::string SYS = ".1.3.6.1.4.1.47319.2.23.7";
const std::string DMM = ".1.3.6.1.4.1.47319.2.23.21";
const std::string PCI = ".1.3.6.1.4.1.47319.2.23.10";

// Defaults for -r, -b and -c. main changes them before the first measurement and keeps rounds and
// batch at 1 or more, so the medians have values to work on and the average per run never divides
// by zero.
int rounds = 15;
int batch = 20;
bool withCallgrind = true;

// Seconds from the monotonic clock, so setting the system time during a run does not distort a
// figure; only differences between two calls mean anything.
double now()
{
    return static_cast<double>(monotonicNs()) * 1e-9;
}

// A program and its arguments, ready for execv.
class Command {
public:
    explicit Command(std::vector<std::string> words) : args(std::move(words))
    {
        // The pointers lead into the strings of args, which must therefore not change once argv is
        // built. The functions here take a Command by reference, so the pointers keep referring to
        // the strings of the same object.
        for (std::string& a : args)
            argv.push_back(&a[0]);
        // execv finds the end of the argument list by this null pointer.
        argv.push_back(nullptr);
    }
    const char* path() const { return args[0].c_str(); }
    char* const* vector() const { return argv.data(); }
    const std::vector<std::string>& words() const { return args; }

private:
    std::vector<std::string> args;
    std::vector<char*> argv;
};

// One run as snmpd makes it; the exit status, or -1 when it could not run.
int runOnce(const Command& command, std::string* output)
{
    int fds[2];
    // Close-on-exec keeps the two original pipe ends out of the agent. The copies dup2 makes on
    // descriptors 1 and 2 do not carry the flag and survive execv.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (pid == 0) {
        // The agent reads an empty standard input instead of sharing the benchmark's own.
        int null = open("/dev/null", O_RDONLY);
        if (null < 0 || dup2(null, 0) < 0 || dup2(fds[1], 1) < 0 || dup2(fds[1], 2) < 0)
            _exit(126);
        // execv returns only on failure. Both failure paths use _exit so that the child does not
        // flush a copy of the parent's buffered output; 127 is the status measure looks for.
        execv(command.path(), command.vector());
        _exit(127);
    }
    // Without this close the parent would itself hold a write end, and the read loop below would
    // never see the end of the output.
    close(fds[1]);
    if (output != nullptr)
        output->clear();
    char buffer[4096];
    for (;;) {
        // The output is drained even when the caller does not want it, since an agent writing to a
        // full pipe would block. The loop ends when the last holder of the write end has closed
        // it.
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n > 0) {
            if (output != nullptr)
                output->append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(fds[0]);
    int status = 0;
    // The child has to be collected even if a signal interrupts the wait; otherwise it would
    // remain as a zombie.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    // A run ended by a signal has no exit status and counts as -1, like one that could not be
    // started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Mean seconds per run over n runs, n being at least 1. The cost of fork, pipe and wait is
// included, for the floor just as for an agent.
double timeBatch(const Command& command, int n)
{
    double start = now();
    for (int i = 0; i < n; ++i)
        runOnce(command, nullptr);
    return (now() - start) / n;
}

// Takes a copy because sorting reorders it. An even count averages the middle pair, so 1, 2, 3, 4
// gives 2.5. The vector must not be empty.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Instructions of one run under callgrind, 0 when it could not be counted.
long long instructions(const Command& command)
{
    // Looked up once per process; later calls reuse the answer.
    static const bool present = access("/usr/bin/valgrind", X_OK) == 0;
    if (!withCallgrind || !present)
        return 0;
    const char* tmp = getenv("TMPDIR");
    std::string dir = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/qxbench.cg.XXXXXX";
    // mkdtemp replaces the six X characters in place, so dir holds the real name from here on.
    if (mkdtemp(&dir[0]) == nullptr)
        return 0;
    std::vector<std::string> words = {"/usr/bin/valgrind", "--tool=callgrind", "--log-file=" + dir + "/log",
                                      "--callgrind-out-file=" + dir + "/out"};
    // The agent's words, program path first, follow valgrind's own options, which is how valgrind
    // tells the two apart.
    words.insert(words.end(), command.words().begin(), command.words().end());
    runOnce(Command(words), nullptr);
    std::string log = qxtest::readFile(dir + "/log");
    unlink((dir + "/log").c_str());
    // QXBENCH_KEEP=DIR keeps the profiles there, for callgrind_annotate.
    const char* keep = getenv("QXBENCH_KEEP");
    // Numbers the profiles over the whole run, so that those of different agents and requests do
    // not overwrite one another: callgrind.1, callgrind.2 and so on.
    static int kept = 0;
    std::string to = keep != nullptr && *keep != '\0' ? std::string(keep) + "/callgrind." + std::to_string(++kept) : "";
    // Whatever is not moved away is deleted, because rmdir below removes only an empty directory.
    if (to.empty() || rename((dir + "/out").c_str(), to.c_str()) != 0)
        unlink((dir + "/out").c_str());
    rmdir(dir.c_str());
    // The marker is 11 characters long, so parsing starts right behind the colon; atoll skips the
    // blanks and stops after the first number. A log without the marker yields 0, shown as a
    // question mark.
    size_t at = log.find("Collected :");
    return at == std::string::npos ? 0 : atoll(log.c_str() + at + 11);
}

struct Figure {
    bool ok = false;
    std::string why;
    double ratio = 0;
    double low = 0, high = 0;   // the spread of the batches
    double micros = 0;
    long long instr = 0;
};

// Counts newline characters, so a last line without one is not included.
int lineCount(const std::string& text)
{
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// Agent against the floor in alternating batches. A request that should find
// its instance (answers) must be answered with three lines, or the figure
// would measure an agent that gave up early.
Figure measure(const Command& agent, const Command& floor, bool answers, bool count = true)
{
    Figure f;
    std::string out;
    double start = now();
    int status = runOnce(agent, &out);
    double first = now() - start;
    if (status < 0 || status == 127) {
        f.why = std::string("could not run ") + agent.path();
        return f;
    }
    if (answers && lineCount(out) != 3) {
        f.why = "no answer: \"" + out.substr(0, 120) + "\"";
        return f;
    }
    // A slow agent gets fewer runs: the figure stays, the wait does not.
    int r = rounds, b = batch;
    if (first > 0.01) {
        r = std::max(3, std::min(rounds, static_cast<int>(2.0 / first / 2)));
        b = 1;
    }
    std::vector<double> ratios, times;
    for (int i = 0; i < r; ++i) {
        double t = timeBatch(floor, b);
        double a = timeBatch(agent, b);
        ratios.push_back(a / t);
        times.push_back(a);
    }
    f.ok = true;
    f.ratio = median(ratios);
    f.low = *std::min_element(ratios.begin(), ratios.end());
    f.high = *std::max_element(ratios.begin(), ratios.end());
    f.micros = median(times) * 1e6;
    f.instr = count ? instructions(agent) : 0;
    return f;
}

// Counts from ten million up are shown in millions with one decimal, smaller ones rounded to the
// nearest thousand: 12345678 gives 12.3M and 1234567 gives 1235K.
std::string fmtInstr(long long n)
{
    char text[32];
    if (n <= 0)
        return "?";
    if (n >= 10000000)
        snprintf(text, sizeof text, "%.1fM", static_cast<double>(n) / 1e6);
    else
        snprintf(text, sizeof text, "%lldK", (n + 500) / 1000);
    return text;
}

std::string fmtRatio(const Figure& f)
{
    char text[32];
    if (!f.ok)
        return "n/a";
    snprintf(text, sizeof text, "%.2fx (%.2f-%.2f)", f.ratio, f.low, f.high);
    return text;
}

// One fixture of an agent: its requests, with the fixture kept alive while
// they are measured.
struct Fixture {
    std::string label;              // "16 interfaces"
    std::vector<std::string> get;   // arguments after the program
    std::vector<std::string> next;
    bool answers = true;          // the get names an instance that exists
    std::string service;          // the fixed socket path of the service it asks
    std::shared_ptr<void> keep;   // root, collector and the like
};

// The sizes are functions, not finished fixtures, so files and services are set up only when the
// agent's turn comes. The name is a path in the build tree; its last part is what the command line
// and the table use.
struct Agent {
    std::string name;
    std::vector<std::function<Fixture()>> sizes;
};

struct Result {
    std::string label;
    Figure get, next;
    // Agents of a service: the static client against the static program,
    // and the agent against the static client.
    Figure getFloor, nextFloor, getOverFloor, nextOverFloor;
};

// What an agent's run sends its service and waits for, as qxsvcfloor steps
// ("sHEX" a datagram sent, "r" one received), recorded with strace. Empty
// when strace is missing or the run exchanged nothing.
std::vector<std::string> exchangeOf(const Command& agent)
{
    static const bool present = access("/usr/bin/strace", X_OK) == 0;
    if (!present)
        return {};
    const char* tmp = getenv("TMPDIR");
    std::string dir = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/qxbench.st.XXXXXX";
    if (mkdtemp(&dir[0]) == nullptr)
        return {};
    std::string trace = dir + "/trace";
    std::vector<std::string> words = {"/usr/bin/strace",       "-qq", "-xx",         "-s", "8192", "-e",
                                      "trace=sendto,recvfrom", "-e",  "signal=none", "-o", trace};
    words.insert(words.end(), agent.words().begin(), agent.words().end());
    runOnce(Command(words), nullptr);
    std::string text = qxtest::readFile(trace);
    unlink(trace.c_str());
    rmdir(dir.c_str());
    std::vector<std::string> steps;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        size_t result = line.rfind(") = ");
        if (result == std::string::npos || atoi(line.c_str() + result + 4) < 0 || line[result + 4] == '-')
            continue;   // a drain that found nothing, or a failure
        if (line.compare(0, 9, "recvfrom(") == 0) {
            steps.push_back("r");
        } else if (line.compare(0, 7, "sendto(") == 0) {
            size_t open = line.find('"');
            size_t close = open == std::string::npos ? open : line.find('"', open + 1);
            if (close == std::string::npos)
                continue;
            std::string hex = "s";
            for (size_t i = open + 1; i + 3 < close + 1; i += 4) {
                if (line[i] != '\\' || line[i + 1] != 'x')
                    break;
                hex += line.substr(i + 2, 2);
            }
            steps.push_back(hex);
        }
    }
    return steps;
}

std::string program(const std::string& relative)
{
    return qxtest::builtProgram(relative);
}

// ---- fixtures ----------------------------------------------------------------

Fixture testAgent()
{
    Fixture f;
    auto root = std::make_shared<qxtest::FixtureRoot>();
    f.label = "5 rows";
    // The get names row 5 and the get-next starts from row 4, so both requests are aimed at the
    // same row and their costs can be compared. Most table fixtures below follow this pattern.
    f.get = {"-g", TST + ".2.1.2.5"};
    f.next = {"-n", TST + ".2.1.2.4"};
    f.keep = root;
    return f;
}

Fixture trapDestinations()
{
    Fixture f;
    auto root = std::make_shared<qxtest::FixtureRoot>();
    root->write(kTrapDestinationFile,
                "127.0.0.1 public\n127.0.0.2 public\nmgr1.example public\nmgr2.example private\n");
    f.label = "4 destinations";
    f.get = {"-g", TRC + ".2.1.1.2.0"};
    f.next = {"-n", TRC + ".3.1.0"};
    f.keep = root;
    return f;
}

// The five restart parameters in the registry, as the restart service leaves them.
Fixture restartParameters()
{
    Fixture f;
    auto root = std::make_shared<qxtest::FixtureRoot>();
    // The chain stops at the first setter that fails and leaves the rest unset. The failure is a
    // warning only; a get that then finds no instance is caught by the line check in measure.
    if (!AsrSetRegistryHWtimeout(600) || !AsrSetRegistrySWpollTime(20) || !AsrSetRegistryTimeoutAction("r") ||
        !AsrSetRegistryMaxConsASR(1) || !AsrSetRegistryCurConsASR(0))
        fprintf(stderr, "qxbench: the restart parameters could not be stored\n");
    f.label = "5 parameters";
    f.get = {"-g", ASR + ".2.3.0"};
    f.next = {"-n", ASR + ".2.4.0"};
    f.keep = root;
    return f;
}

// Members are destroyed in reverse order, so the block goes before the root.
struct NicFixture {
    nictest::NicRoot root;
    nictest::BlockOwner block;
};

Fixture interfaces(int n)
{
    Fixture f;
    auto nic = std::make_shared<NicFixture>();
    // The loopback line comes on top of the n Ethernet lines, so the file has n + 1 interfaces
    // while the label and the request index use n.
    std::string lines = nictest::devLine("lo", 7441, 82, 0, 7441, 82, 0);
    for (int i = 0; i < n; ++i)
        lines += nictest::devLine("eth" + std::to_string(i), 27768956ULL + i, 21000 + i, 3, 34442, 371, 5);
    nic->root.dev(lines);
    f.label = std::to_string(n) + " interfaces";
    f.get = {"-g", NIC + ".2.1.1.10." + std::to_string(n)};
    f.next = {"-n", NIC + ".2.1.1.10." + std::to_string(n - 1)};
    f.keep = nic;
    return f;
}

Fixture drives(int n)
{
    Fixture f;
    auto root = std::make_shared<qxtest::FixtureRoot>();
    vcptest::prepareFiles(*root);
    std::string mtab = "proc /proc proc rw 0 0\nsysfs /sys sysfs rw 0 0\n";
    std::string probe;
    for (int i = 0; i < n; ++i) {
        std::string letters =
            i < 26 ? std::string(1, static_cast<char>('a' + i))
                   : std::string(1, static_cast<char>('a' + i / 26 - 1)) + static_cast<char>('a' + i % 26);
        std::string dev = "/dev/sd" + letters + "1";
        std::string mount = "/data" + std::to_string(i);
        std::string number = "8:" + std::to_string(16 * i + 1);
        mtab += dev + " " + mount + " ext4 rw,relatime 0 0\n";
        probe +=
            dev + " " + number + "\n" + mount + " " + number + " 4096 1000000 " + std::to_string(250000 + i) + "\n";
    }
    root->write("/etc/mtab", mtab);
    root->write(kDriveProbeFixture, probe);
    chmod(root->file(kDriveProbeFixture).c_str(), 0644);
    f.label = std::to_string(n) + (n == 1 ? " drive" : " drives");
    f.get = {"-g", VCP + ".3.2.1.12." + std::to_string(n)};
    f.next = {"-n", VCP + ".3.2.1.12." + std::to_string(n - 1)};
    f.keep = root;
    return f;
}

// A fixture root with the event log filled, and for qxevtagt the collector
// qxevcsvc serving it in the foreground.
struct EventFixture {
    qxtest::FixtureRoot root;
    pid_t collector = -1;
    // The destructor body runs before the members are destroyed, so the collector is stopped while
    // its fixture root still exists. The pid stays -1 when no collector was started.
    ~EventFixture() { qxtest::stopChild(collector); }
};

std::shared_ptr<EventFixture> eventLog(int records, bool collector)
{
    auto e = std::make_shared<EventFixture>();
    e->root.write(kEventSpecFile, qxtest::readFile(QX_EVTSPEC_SOURCE));
    for (int i = 0; i < records; ++i) {
        // The last argument grows by 61 from record to record, so no two records of a log are
        // identical.
        Sel s = qxevtsim::record(1, 0x30, 1, 0, 41, 45, 3, 1700000000u + static_cast<uint32_t>(i) * 61);
        if (QXEL_WriteEvent(&s, nullptr) != 0) {
            fprintf(stderr, "qxbench: QXEL_WriteEvent failed at record %d\n", i);
            // Later records are not tried after a failure; the log then holds fewer than the label
            // says, which the warning explains.
            break;
        }
    }
    if (collector) {
        // Started after the log is filled, so the collector finds the complete set of records when
        // it comes up.
        e->collector = fork();
        if (e->collector == 0) {
            // In the foreground the service remains the forked child, so the pid kept here is the
            // one to stop later.
            setenv("QX_FOREGROUND", "1", 1);
            int null = open("/dev/null", O_RDWR);
            // The service outlives this function; with its three standard streams on /dev/null it
            // does not mix its output into the results table.
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            std::string path = program("qxevcsvc/qxevcsvc");
            execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // Waiting for the socket keeps the collector's start-up time out of the first measurement.
        if (!e->root.waitForPath(kCollectorSocket))
            fprintf(stderr, "qxbench: the collector did not start\n");
    }
    return e;
}

Fixture events(int records)
{
    Fixture f;
    f.keep = eventLog(records, true);
    int row = records > 0 ? records : 1;
    f.label = std::to_string(records) + " records";
    f.get = {"-g", EVT + ".5.5.1.3." + std::to_string(row)};
    f.next = {"-n", EVT + ".5.5.1.3." + std::to_string(row - 1)};
    f.answers = records > 0;
    f.service = kCollectorSocket;
    return f;
}

Fixture parseLog(int records)
{
    Fixture f;
    // This log needs no collector.
    auto log = eventLog(records, false);
    // A fresh install selects nothing; sensor 0 selects every record.
    log->root.write(kSelFilterFile, "[Criterion]\nsensor=0\n");
    f.keep = log;
    int row = records > 0 ? records : 1;
    f.label = std::to_string(records) + " records";
    f.get = {"-g", SEL + ".6.1.8." + std::to_string(row)};
    f.next = {"-n", SEL + ".6.1.8." + std::to_string(row - 1)};
    f.answers = records > 0;
    return f;
}

// A module tree of `files` module files in ten directories per class, the
// configuration listing a few of them (the table is what an installation
// lists, the tree is what a distribution ships).
Fixture moduleTree(int files)
{
    Fixture f;
    auto root = std::make_shared<qxtest::FixtureRoot>();
    // The release string stored here must match the directory name in base, or the tree would sit
    // under a different kernel.
    root->write(kKernelReleaseFile, "3.10.0-957.el7.x86_64\n");
    const std::string base = "/lib/modules/3.10.0-957.el7.x86_64/kernel/drivers/";
    std::string list = "SCSI\n";
    for (int i = 0; i < files; ++i) {
        // Even numbers go to the scsi class and odd ones to net, so the two classes share the
        // files equally.
        const char* cls = i % 2 == 0 ? "scsi" : "net";
        std::string name = "mod" + std::to_string(i) + ".ko";
        root->write(base + cls + "/d" + std::to_string(i % 10) + "/" + name, "m");
        // Lists mod0 alone for 50 files and ten modules, mod0 to mod4500, for 5000, so the tree
        // grows a hundredfold while the list grows tenfold.
        if (i % 2 == 0 && i % 500 == 0)
            list += name + "\n";
    }
    // An asterisk closes each class section. The three NIC names are fixed; in the small tree only
    // mod1.ko exists on disk.
    list += "*\nNIC\nmod1.ko\nmod501.ko\nmod1001.ko\n*\n";
    root->write(kSwaConfigFile, list);
    root->write(kProcModulesFile, "mod1 16384 0 - Live 0x0\n");
    // A tree installed an hour ago, as module trees are.
    const time_t hourAgo = time(nullptr) - 3600;
    struct timespec times[2] = {{hourAgo, 0}, {hourAgo, 0}};
    for (const char* cls : {"scsi", "net"}) {
        for (int d = 0; d < 10; ++d)
            utimensat(AT_FDCWD, root->file(base + cls + "/d" + std::to_string(d)).c_str(), times, 0);
        utimensat(AT_FDCWD, root->file(base + cls).c_str(), times, 0);
    }
    f.label = std::to_string(files) + " module files";
    f.get = {"-g", SWV + ".3.1.1.2.1"};
    f.next = {"-n", SWV + ".3.1.1.2.0"};
    f.keep = root;
    return f;
}

// The component file with n registered components, as the component
// registration library writes it.
Fixture components(int n)
{
    Fixture f;
    auto root = std::make_shared<qxtest::FixtureRoot>();
    // The count in this heading has to agree with the number of component sections that follow,
    // which are numbered from 1.
    std::string file = "[TOTALCOMPONENTS]\nComponents=" + std::to_string(n) + "\n";
    for (int i = 1; i <= n; ++i) {
        file += "[Component" + std::to_string(i) + "]\nSysObjID=1.3.6.1.4.1.47319.5.5.1.1\nRelationshipType=1\n";
        // The identifiers stay distinct, RMC1001 for the first component and RMC1050 for the
        // fiftieth. The component number is also the last part of the IP address, which keeps n
        // below 256.
        file += "UniqueID=RMC" + std::to_string(1000 + i) + "\nURL=https://10.0.0." + std::to_string(i) + "/\n";
        file += "LabelLink=Remote Control\nIPAddress=10.0.0." + std::to_string(i) + "\n";
    }
    file += "[URL]\nurl=https://mgmt.example/\n[Phone]\nphone=+1 555 0100\n";
    root->write("/usr/qxserver/etc/qxentagt.ini", file);
    const std::string ENT = ".1.3.6.1.4.1.47319.2.36.1.1";
    f.label = std::to_string(n) + " components";
    f.get = {"-g", ENT + ".3.1.1.7." + std::to_string(n)};
    f.next = {"-n", ENT + ".3.1.1.7." + std::to_string(n - 1)};
    f.keep = root;
    return f;
}

Fixture mib2()
{
    Fixture f;
    auto root = std::make_shared<qxtest::FixtureRoot>();
    root->write("/proc/net/dev",
                "h1\nh2\n  lo: 1 1 0 0 0 0 0 0 1 1 0 0 0 0 0 0\n eth0: 1 1 0 0 0 0 0 0 1 1 0 0 0 0 0 0\n"
                " eth1: 1 1 0 0 0 0 0 0 1 1 0 0 0 0 0 0\n");
    f.label = "3 interfaces";
    f.get = {"-g", ".1.3.6.1.2.1.1.4.0"};
    f.next = {"-n", ".1.3.6.1.2.1.2.2.1.12.3"};
    f.keep = root;
    return f;
}

Fixture performance()
{
    Fixture f;
    auto root = std::make_shared<qxtest::FixtureRoot>();
    // No file is written into this root, so there is one size and the requests name fixed objects.
    f.label = "sysinfo";
    f.get = {"-g", ".1.3.6.1.4.1.944.2.2.4.6.0"};
    f.next = {"-n", ".1.3.6.1.4.1.944.2.1.10.1.0"};
    f.keep = root;
    return f;
}

// A fixture root with a simulated bus of n disks on two adapters, and the
// tattoo service serving it in the foreground.
struct TattooFixture {
    qxtest::FixtureRoot root;
    pid_t service = -1;
    // As with the event collector, the service is stopped before the root that holds its files is
    // destroyed.
    ~TattooFixture() { qxtest::stopChild(service); }
};

Fixture tattoo(int n)
{
    Fixture f;
    auto t = std::make_shared<TattooFixture>();
    std::string platform = program("platform/qxplatform/qxplatform");
    std::vector<std::vector<std::string>> steps = {{"adapter", "1", "0", "name=Bus A"},
                                                   {"adapter", "1", "1", "name=Bus B"}};
    for (int i = 0; i < n; ++i)
        steps.push_back({"disk", std::to_string(i % 2), std::to_string(i / 2 / 16), std::to_string(i / 2 % 16),
                         "fw=B200", "serial=S" + std::to_string(i), "product=QX-9100", "vendor=2"});
    for (auto& words : steps) {
        words.insert(words.begin(), {platform, "drives"});
        if (qxtest::runProcess(words).status != 0)
            fprintf(stderr, "qxbench: qxplatform %s failed\n", words[2].c_str());
    }
    t->service = fork();
    if (t->service == 0) {
        setenv("QX_FOREGROUND", "1", 1);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        std::string path = program("qxtatsvc/qxtatsvc");
        execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (!t->root.waitForPath(kTattooSocket))
        fprintf(stderr, "qxbench: the tattoo service did not start\n");
    f.keep = t;
    f.label = std::to_string(n) + " disks";
    f.service = kTattooSocket;
    f.get = {"-g", TAT + ".3.2.1.8." + std::to_string(n)};
    f.next = {"-n", TAT + ".3.2.1.8." + std::to_string(n - 1)};
    return f;
}

// The demo's server: one adapter, two cages of 3 and 2 bays, and the cage
// service serving them in the foreground.
struct CageFixture {
    // Declared before the service, so the service is destroyed first, while the root is still
    // there.
    qxtest::FixtureRoot root;
    qxtest::ForegroundProgram service;
};

Fixture cages()
{
    Fixture f;
    auto c = std::make_shared<CageFixture>();
    std::string tool = program("platform/qxplatform/qxplatform");
    std::vector<std::vector<std::string>> bus = {{"adapter", "1", "0"}};
    for (const char* target : {"0", "1", "2", "4", "5"})
        bus.push_back({"disk", "0", "0", target, "fw=A100"});
    bus.push_back({"cage", "16", "0", "0", "0", "1", "2"});
    bus.push_back({"cage", "32", "0", "0", "4", "5"});
    for (std::vector<std::string> args : bus) {
        args.insert(args.begin(), {tool, "drives"});
        if (qxtest::runProcess(args).status != 0)
            fprintf(stderr, "qxbench: qxplatform drives %s failed\n", args[2].c_str());
    }
    if (!c->service.start(program("qxcagsvc/qxcagsvc")))
        fprintf(stderr, "qxbench: the cage service did not start\n");
    if (!c->root.waitForPath(kCageSocket))
        fprintf(stderr, "qxbench: the cage service did not start\n");
    f.keep = c;
    f.label = "3+2 bays";
    f.service = kCageSocket;
    f.get = {"-g", CAG + ".15.1.3.5"};
    f.next = {"-n", CAG + ".15.1.3.4"};
    return f;
}

// A BIOS image of processors and memory devices, and the texts SMBIOS has
// no field for in the platform state.
std::shared_ptr<qxtest::FixtureRoot> machine(int processors, int memory)
{
    auto root = std::make_shared<qxtest::FixtureRoot>();
    std::string description = "bios version=4.06.03\nsystem product=QX\n";
    // The speed rises with the index, so processors can be told apart in an answer.
    for (int i = 0; i < processors; ++i)
        description += "processor version=\"Pentium(R) III Xeon\" speed=" + std::to_string(500 + i) + "\n";
    // Each memory unit is described twice, as a module and as a memory device, tied together by
    // the same socket name such as J0.
    for (int i = 0; i < memory; ++i)
        description += "module socket=J" + std::to_string(i) + " size=256 speed=60\n";
    for (int i = 0; i < memory; ++i)
        description += "memory locator=J" + std::to_string(i) + " size=256 type=3 speed=133\n";
    std::string table, error;
    uint32_t count = 0;
    // A description that cannot be turned into a table is reported with the parser's own message.
    if (!qxsmbiosimage::tableFromDescription(description, table, count, error))
        fprintf(stderr, "qxbench: %s\n", error.c_str());
    root->write("/dev/mem", qxsmbiosimage::image(table, count, qxsmbiosimage::Layout()));
    root->write(std::string(kPlatformDir) + "/sysinfo.state", "video-bios V1\nscsi-bios S1\nserial-ports 0x3f8:4\n");
    return root;
}

Fixture processors(int n)
{
    Fixture f;
    f.keep = machine(n, 4);
    f.label = std::to_string(n) + " processors";
    // The rows are numbered from 0 here, so the last of n is n - 1 and the get-next starts at n -
    // 2; n must be at least 2 for that to be a valid index.
    f.get = {"-g", SYS + ".3.8.1.3." + std::to_string(n - 1)};
    f.next = {"-n", SYS + ".3.8.1.3." + std::to_string(n - 2)};
    return f;
}

Fixture memoryDevices(int n)
{
    Fixture f;
    f.keep = machine(2, n);
    f.label = std::to_string(n) + " memory devices";
    // Zero-based like the processors, with the same minimum of 2. The machine keeps two processors
    // at both sizes, so only the memory part grows.
    f.get = {"-g", DMM + ".3.1.1.9." + std::to_string(n - 1)};
    f.next = {"-n", DMM + ".3.1.1.9." + std::to_string(n - 2)};
    return f;
}

// PCI functions spread over buses of a domain-numbered tree.
Fixture pciFunctions(int n)
{
    Fixture f;
    auto root = std::make_shared<qxtest::FixtureRoot>();
    std::string last, beforeLast;
    for (int i = 0; i < n; ++i) {
        char bus[16], fn[16];
        // A bus takes 32 devices with one function each. The file names are hexadecimal while the
        // request index is decimal: number 63 is file 0000:01/1f.0 and index .1.31.0.
        snprintf(bus, sizeof bus, "0000:%02x", i / 32);
        snprintf(fn, sizeof fn, "%02x.%x", i % 32, 0);
        // A configuration space of 256 zero bytes apart from the vendor ID, which is stored low
        // byte first and reads 0x8086.
        std::string image(256, '\0');
        image[0] = static_cast<char>(0x86);
        image[1] = static_cast<char>(0x80);
        root->write(std::string("/proc/bus/pci/") + bus + "/" + fn, image);
        // The last two indexes are remembered because the predecessor of the last row may lie on
        // the previous bus, where subtracting one would not find it.
        beforeLast = last;
        last = "." + std::to_string(i / 32) + "." + std::to_string(i % 32) + ".0";
    }
    root->write("/proc/bus/pci/devices", "");
    f.keep = root;
    f.label = std::to_string(n) + " PCI functions";
    f.get = {"-g", PCI + ".4.1.1.20" + last};
    f.next = {"-n", PCI + ".4.1.1.20" + beforeLast};
    return f;
}

// The static client making exchange with the service at its fixed path.
Command serviceFloor(const std::string& service, const std::vector<std::string>& exchange)
{
    std::vector<std::string> words = {QX_BENCH_SVCFLOOR, qxPath(service), qxPath("/tmp/qxsvcfloor.")};
    words.insert(words.end(), exchange.begin(), exchange.end());
    return Command(words);
}

const int MAX_INTERFACES = 64;

// eth0 .. eth(n-1) as veth pairs in this process's network namespace.
bool makeInterfaces(int n)
{
    const char* ip = access("/usr/sbin/ip", X_OK) == 0 ? "/usr/sbin/ip" : "/sbin/ip";
    // A new namespace's loopback is down; the walk through snmpd needs it.
    if (qxtest::runProcess({ip, "link", "set", "lo", "up"}).status != 0)
        return false;
    for (int i = 0; i + 1 < n; i += 2) {
        std::string a = "eth" + std::to_string(i), b = "eth" + std::to_string(i + 1);
        if (qxtest::runProcess({ip, "link", "add", a, "type", "veth", "peer", "name", b}).status != 0)
            return false;
    }
    return true;
}

// snmpwalk of oid; the rows it printed, 0 when it failed. A walk of a large
// table takes longer than the test harness waits for one.
size_t walkOnce(const qxharness::PrivateSnmpd& snmpd, const std::string& oid, double* elapsed,
                const char* tool = "/usr/bin/snmpwalk")
{
    std::vector<std::string> argv = {
        tool, "-v2c", "-c", "public", "-On", "-t", "5", "-r", "0", "127.0.0.1:" + std::to_string(snmpd.port()), oid};
    double start = now();
    qxtest::ProcessResult r = qxtest::runProcess(argv, snmpd.clientEnvironment(), 600000);
    *elapsed += now() - start;
    if (r.status != 0) {
        fprintf(stderr, "qxbench: walk of %s: %s\n", oid.c_str(), r.err.c_str());
        return 0;
    }
    return static_cast<size_t>(lineCount(r.out));
}

// A walk of the SEL table of 512 records through a private snmpd, per
// object, beside walks of the test agent through the same snmpd: snmpd's
// own cost per pass call is in both, so the ratio is what the agent adds.
// The client's own start is taken off each walk (a get that snmpd answers
// itself): the test agent's walk is short, and it would weigh there.
int walkFigures()
{
    if (!qxharness::snmpdAvailable()) {
        fprintf(stderr, "qxbench: snmpd is not installed\n");
        return 1;
    }
    auto log = eventLog(512, false);
    log->root.write(kSelFilterFile, "[Criterion]\nsensor=0\n");
    qxharness::PrivateSnmpd snmpd;
    if (!snmpd.start({{SEL, program("qxselagt/qxselagt")}, {TST, program("tests/testagent/qxtestagt")}},
                     {{"QX_ROOT", log->root.path()}})) {
        fprintf(stderr, "qxbench: snmpd: %s\n", snmpd.error().c_str());
        return 1;
    }
    size_t testObjects = 0, selObjects = 0;
    double testTime = 0, selTime = 0, fixedTime = 0;
    int walks = 0;
    bool ok = true;
    // Alternating, so that a noisy moment weighs on both.
    for (int round = 0; ok && round < 2; ++round) {
        for (int i = 0; ok && i < 40; ++i) {
            size_t n = walkOnce(snmpd, TST, &testTime);
            ok = n > 0;
            testObjects += n;
            // What a walk costs besides its objects: the client's start and
            // one exchange with snmpd, which answers sysUpTime itself.
            ok = ok && walkOnce(snmpd, ".1.3.6.1.2.1.1.3.0", &fixedTime, "/usr/bin/snmpget") == 1;
            ++walks;
        }
        size_t n = walkOnce(snmpd, SEL, &selTime);
        ok = ok && n > 512 * 16;
        selObjects += n;
    }
    if (!ok) {
        fprintf(stderr, "qxbench: a walk failed\n");
        return 1;
    }
    double fixed = fixedTime / walks;
    double test = (testTime - fixed * walks) / static_cast<double>(testObjects) * 1e3;
    double sel = (selTime - fixed * 2) / static_cast<double>(selObjects) * 1e3;
    printf("walk through snmpd: qxtestagt %.2f ms per object (%zu objects), qxselagt %.2f ms per object "
           "(%zu objects, %.1f s a walk): %.2fx\n",
           test, testObjects, sel, selObjects, selTime / 2, sel / test);
    return 0;
}

std::vector<Agent> agents()
{
    return {
        {"tests/testagent/qxtestagt", {testAgent}},
        {"qxtrcagt/qxtrcagt", {trapDestinations}},
        {"qxvcpagt/qxvcpagt", {[] { return drives(16); }, [] { return drives(64); }}},
        {"qxnicagt/qxnicagt", {[] { return interfaces(16); }, [] { return interfaces(64); }}},
        {"qxevtagt/qxevtagt", {[] { return events(128); }, [] { return events(512); }}},
        {"qxselagt/qxselagt", {[] { return parseLog(128); }, [] { return parseLog(512); }}},
        {"qxswvagt/qxswvagt", {[] { return moduleTree(1000); }, [] { return moduleTree(4000); }}},
        {"qxentagt/qxentagt", {[] { return components(1); }, [] { return components(50); }}},
        {"qxcptagt/qxcptagt", {mib2}},
        {"qxprfagt/qxprfagt", {performance}},
        {"qxtatagt/qxtatagt", {[] { return tattoo(3); }, [] { return tattoo(30); }}},
        {"qxasragt/qxasragt", {restartParameters}},
        {"qxcagagt/qxcagagt", {cages}},
        {"qxsysagt/qxsysagt", {[] { return processors(2); }, [] { return processors(16); }}},
        {"qxdmmagt/qxdmmagt", {[] { return memoryDevices(4); }, [] { return memoryDevices(32); }}},
        {"qxpciagt/qxpciagt", {[] { return pciFunctions(64); }, [] { return pciFunctions(256); }}},
    };
}

// A path without a slash is returned unchanged.
std::string baseName(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "a / b" of the fixtures side by side.
template <class F>
std::string joined(const std::vector<Result>& results, F field)
{
    // The field function picks and formats one column, so a row with two fixtures reads like
    // "1.50x / 2.10x" and one with a single fixture has no separator.
    std::string text;
    for (size_t i = 0; i < results.size(); ++i)
        text += (i == 0 ? "" : " / ") + field(results[i]);
    return text;
}

}   // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> only;
    bool walk = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-r" && i + 1 < argc)
            rounds = std::max(1, atoi(argv[++i]));
        else if (a == "-b" && i + 1 < argc)
            batch = std::max(1, atoi(argv[++i]));
        else if (a == "-c")
            withCallgrind = false;
        else if (a == "-w")
            walk = true;
        else if (!a.empty() && a[0] != '-')
            only.push_back(a);
        else {
            fprintf(stderr, "usage: qxbench [-r rounds] [-b batch] [-c] [-w] [AGENT...]\n");
            return 2;
        }
    }
    // The NIC block lives in an IPC namespace of this process and its children.
    if (!qxtest::enterPrivateIpc())
        fprintf(stderr, "qxbench: no private IPC namespace; the NIC agent runs without its block\n");
    if (!qxtest::enterPrivateNetwork() || !makeInterfaces(MAX_INTERFACES))
        fprintf(stderr, "qxbench: no private network with veth interfaces; the NIC agent finds none of them\n");
    signal(SIGPIPE, SIG_IGN);
    if (walk)
        return walkFigures();

    Command floor({QX_BENCH_TRIVIAL, "-n", TST});
    std::string floorOut;
    if (runOnce(floor, &floorOut) != 0 || lineCount(floorOut) != 3) {
        fprintf(stderr, "qxbench: %s did not run\n", QX_BENCH_TRIVIAL);
        return 1;
    }
    double floorMicros =
        median({timeBatch(floor, batch * 5), timeBatch(floor, batch * 5), timeBatch(floor, batch * 5)}) * 1e6;
    printf("%-10s %8.1f us per run, %s instructions (static, three lines)\n", "floor", floorMicros,
           fmtInstr(instructions(floor)).c_str());
    printf("%-10s %-32s %-38s %-38s %-19s %s\n", "agent", "fixture", "get (spread)", "get-next (spread)", "get instr",
           "get-next instr");

    bool failed = false;
    for (const Agent& agent : agents()) {
        std::string name = baseName(agent.name);
        if (!only.empty() && std::find(only.begin(), only.end(), name) == only.end())
            continue;
        std::string path = program(agent.name);
        std::vector<Result> results;
        for (const auto& size : agent.sizes) {
            Fixture fx = size();
            Result r;
            r.label = fx.label;
            std::vector<std::string> g = {path}, n = {path};
            g.insert(g.end(), fx.get.begin(), fx.get.end());
            n.insert(n.end(), fx.next.begin(), fx.next.end());
            if (access(path.c_str(), X_OK) != 0) {
                r.get.why = r.next.why = "not built";
            } else {
                r.get = measure(Command(g), floor, fx.answers);
                r.next = measure(Command(n), floor, fx.answers);
                if (!fx.service.empty()) {
                    Command gFloor = serviceFloor(fx.service, exchangeOf(Command(g)));
                    Command nFloor = serviceFloor(fx.service, exchangeOf(Command(n)));
                    // Every answer came (exit 0), or the client measures nothing.
                    if (gFloor.words().size() > 3 && runOnce(gFloor, nullptr) == 0 && nFloor.words().size() > 3 &&
                        runOnce(nFloor, nullptr) == 0) {
                        r.getFloor = measure(gFloor, floor, true, false);
                        r.nextFloor = measure(nFloor, floor, true, false);
                        r.getOverFloor = measure(Command(g), gFloor, fx.answers, false);
                        r.nextOverFloor = measure(Command(n), nFloor, fx.answers, false);
                    } else {
                        fprintf(stderr, "%s, %s: no exchange with the service to replay\n", name.c_str(),
                                r.label.c_str());
                    }
                }
            }
            for (const Figure* f : {&r.get, &r.next}) {
                if (!f->ok) {
                    fprintf(stderr, "%s, %s: %s\n", name.c_str(), r.label.c_str(), f->why.c_str());
                    failed = true;
                }
            }
            results.push_back(r);
        }
        printf("%-10s %-32s %-38s %-38s %-19s %s\n", name.c_str(),
               joined(results, [](const Result& r) { return r.label; }).c_str(),
               joined(results, [](const Result& r) { return fmtRatio(r.get); }).c_str(),
               joined(results, [](const Result& r) { return fmtRatio(r.next); }).c_str(),
               joined(results, [](const Result& r) { return fmtInstr(r.get.instr); }).c_str(),
               joined(results, [](const Result& r) { return fmtInstr(r.next.instr); }).c_str());
        if (results.empty() || !results[0].getFloor.ok) {
            fflush(stdout);
            continue;
        }
        printf("%-10s %-32s %-38s %s\n", "  client", "static client / static program",
               joined(results, [](const Result& r) { return fmtRatio(r.getFloor); }).c_str(),
               joined(results, [](const Result& r) { return fmtRatio(r.nextFloor); }).c_str());
        printf("%-10s %-32s %-38s %s\n", "  /client", "agent / static client",
               joined(results, [](const Result& r) { return fmtRatio(r.getOverFloor); }).c_str(),
               joined(results, [](const Result& r) { return fmtRatio(r.nextOverFloor); }).c_str());
        fflush(stdout);
    }
    return failed ? 1 : 0;
}
