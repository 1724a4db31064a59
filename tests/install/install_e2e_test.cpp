// cmake --install into a temporary DESTDIR, then the suite run from what was
// installed, over a root that holds nothing else but what Linux itself
// provides (/proc/net/dev, /etc/mtab, /usr/bin/snmptrap: fixtures here): the
// daemons started as their units say, a private snmpd configured by the
// installed snippet, and a walk of every subtree that snippet passes on.
#include "installtree.h"
#include "snmp_peer.h"
#include "qxpaths.h"
#include "qxtest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace qxinstalltree;

const char NAMESPACE_MARK[] = "QX_INSTALL_E2E_INSIDE";

bool insideNamespace()
{
    const char* v = getenv(NAMESPACE_MARK);
    return v != nullptr && strcmp(v, "1") == 0;
}

// Runs the current test again under "unshare -rni": its own network (the trap
// receiver binds UDP port 162) and System V IPC (the NIC block), without real root.
void runInPrivateNamespaces()
{
    QX_REQUIRE(access("/usr/bin/unshare", X_OK) == 0, "unshare (util-linux) is not installed");
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    qxharness::ProcessResult r = qxharness::runProcess(
        {"/usr/bin/unshare", "-rni", QX_INSTALL_E2E_TESTS, "--gtest_filter=" + name}, {{NAMESPACE_MARK, "1"}}, 240000);
    bool unshareFailed = r.status != 0 && r.err.find("unshare failed") != std::string::npos;
    QX_REQUIRE(!unshareFailed, "no private namespaces here: " + r.err);
    if (r.status == 0 && r.out.find("[  SKIPPED ]") != std::string::npos)
        GTEST_SKIP() << r.out;
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

// The pass lines of the installed snippet: the ones snmpd reads ("pass"),
// or the ones shipped disabled for the administrator to enable ("#pass").
std::vector<qxharness::PassLine> passLines(const qxtest::FixtureRoot& root, const std::string& word = "pass")
{
    std::vector<qxharness::PassLine> out;
    for (const std::string& line : lines(root.read(snippetPath()))) {
        std::istringstream words(line);
        std::string keyword;
        qxharness::PassLine p;
        if (!(words >> keyword) || keyword != word)
            continue;
        // The agents take no arguments of their own: nothing follows the
        // program. A subtree snmpd answers itself comes with a priority.
        std::string more;
        words >> p.subtree;
        if (p.subtree == "-p") {
            words >> p.priority >> p.subtree;
            EXPECT_GT(p.priority, 0) << line;
            EXPECT_LT(p.priority, 127) << line;
        }
        words >> p.program >> more;
        EXPECT_EQ(more, "") << line;
        out.push_back(p);
    }
    return out;
}

TEST(Install, LaysOutTheSuiteAndNeverOverwritesConfiguration)
{
    qxtest::FixtureRoot root;
    qxharness::ProcessResult r = install(root);
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    const std::string etc = QX_INSTALL_ETCDIR, var = QX_INSTALL_VARDIR;
    struct {
        std::string path;
        unsigned mode;
    } files[] = {
        {etc + "/evtspec.cfg", 0644},  {etc + "/qxtraps.cfg", 0600},
        {etc + "/vznicagt.cfg", 0644}, {etc + "/qxlersvc.ini", 0600},
        {var + "/registry.ini", 0644}, {var, 0755},
        {var + "/volcap", 0755},       {std::string(QX_INSTALL_SYSCONFDIR) + "/rc.d/init.d/qxnictrapd", 0755},
        {snippetPath(), 0640},
    };
    for (const auto& f : files)
        EXPECT_EQ(modeOf(root.path() + f.path), f.mode) << f.path;
    EXPECT_EQ(root.read(etc + "/qxtraps.cfg"), "");

    // Every installed agent has its pass line, and every pass line its agent.
    // snmpd's own MIB-II answers stay: the suite's lines for it come disabled.
    std::vector<qxharness::PassLine> pass = passLines(root), disabled = passLines(root, "#pass");
    ASSERT_FALSE(disabled.empty());
    for (const auto& p : pass)
        EXPECT_NE(p.subtree.compare(0, 13, ".1.3.6.1.2.1."), 0) << p.subtree << " replaces snmpd's own answer";
    for (const auto& p : disabled)
        EXPECT_EQ(p.subtree.compare(0, 13, ".1.3.6.1.2.1."), 0) << p.subtree;
    pass.insert(pass.end(), disabled.begin(), disabled.end());
    std::vector<std::string> agents = filesIn(root.path() + QX_INSTALL_BINDIR, "qx", "agt");
    ASSERT_FALSE(agents.empty());
    for (const std::string& agent : agents) {
        bool found = false;
        for (const auto& p : pass)
            found = found || p.program == std::string(QX_INSTALL_BINDIR) + "/" + agent;
        EXPECT_TRUE(found) << agent << " has no pass line";
    }
    for (const auto& p : pass)
        EXPECT_EQ(access((root.path() + p.program).c_str(), X_OK), 0) << p.program;

    // Units: foreground, simple, the program installed; none enabled.
    std::vector<Unit> all = units(root);
    ASSERT_FALSE(all.empty());
    for (const Unit& u : all) {
        EXPECT_NE(u.text.find("\nType=simple\n"), std::string::npos) << u.name;
        EXPECT_EQ(u.env.count("QX_FOREGROUND") ? u.env.at("QX_FOREGROUND") : "", "1") << u.name;
        EXPECT_EQ(access((root.path() + u.execStart).c_str(), X_OK), 0) << u.name << ": " << u.execStart;
    }
    EXPECT_FALSE(root.exists("/etc/systemd/system/multi-user.target.wants"));
    EXPECT_NE(root.read(std::string(QX_INSTALL_UNITDIR) + "/snmpd.service.d/qxserver.conf").find("ExecStart=\n"),
              std::string::npos);

    // A second install keeps what the administrator changed and restores what
    // is gone; beside each changed file it puts the new default (NAME.dist,
    // same mode), so what an upgrade brings is not lost. An unchanged file
    // gets none.
    const std::string snippetDefault = root.read(snippetPath());
    root.write(etc + "/qxtraps.cfg", "192.0.2.1 public\n");
    root.write(var + "/registry.ini", "changed");
    root.write(snippetPath(), "# mine\n");
    ASSERT_EQ(unlink(root.file(etc + "/evtspec.cfg").c_str()), 0);
    r = install(root);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(root.read(etc + "/qxtraps.cfg"), "192.0.2.1 public\n");
    EXPECT_EQ(root.read(var + "/registry.ini"), "changed");
    EXPECT_EQ(root.read(snippetPath()), "# mine\n");
    EXPECT_EQ(root.read(etc + "/evtspec.cfg"), qxtest::readFile(std::string(QX_SOURCE_DIR) + "/etc/evtspec.cfg"));
    struct {
        std::string path, defaults;
        unsigned mode;
    } kept[] = {
        {etc + "/qxtraps.cfg", "", 0600},
        {var + "/registry.ini", qxtest::readFile(std::string(QX_SOURCE_DIR) + "/etc/registry.ini"), 0644},
        {snippetPath(), snippetDefault, 0640},
    };
    for (const auto& k : kept) {
        EXPECT_EQ(root.read(k.path + ".dist"), k.defaults) << k.path;
        EXPECT_EQ(modeOf(root.path() + k.path + ".dist"), k.mode) << k.path;
    }
    EXPECT_FALSE(root.exists(etc + "/vznicagt.cfg.dist"));
    EXPECT_FALSE(root.exists(etc + "/evtspec.cfg.dist"));
}

// The suite installed into root, over what a host provides: the files Linux
// itself has (fixtures here) and a simulated SCSI bus with an enclosure
// processor and a disk in its slot (the SAF-TE service ends on a bus without
// processors).
void layOutHost(const qxtest::FixtureRoot& root, qxharness::Environment& env)
{
    qxharness::ProcessResult r = install(root);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // What the operating system provides on a host.
    root.write("/proc/net/dev",
               "Inter-|   Receive                                                |  Transmit\n"
               " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo "
               "colls carrier compressed\n"
               "    lo:  1000  10 0 0 0 0 0 0  1000  10 0 0 0 0 0 0\n"
               "  eth0: 52000 400 0 0 0 0 0 3 41000 300 0 0 0 0 0 0\n");
    root.write("/etc/mtab", "proc /proc proc rw 0 0\n");
    qxtest::installSnmptrapRecorder(root);

    env = {{"QX_ROOT", root.path()}};
    const std::string platform = root.path() + QX_INSTALL_BINDIR + "/qxplatform";
    for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{{"adapter", "2", "0"},
                                                                                       {"enclosure", "0", "0", "6"},
                                                                                       {"slots", "0", "0", "6", "1"},
                                                                                       {"disk", "0", "0", "1"}}) {
        std::vector<std::string> argv = {platform, "drives"};
        argv.insert(argv.end(), words.begin(), words.end());
        qxharness::ProcessResult p = qxharness::runProcess(argv, env);
        ASSERT_EQ(p.status, 0) << p.err;
    }
}

// The daemon's command line, with the part of its unit's confinement that
// changes what it reaches of the agents: under PrivateTmp=yes it sees a /tmp
// of its own (a fresh tmpfs over the root's /tmp in a mount namespace of its
// own), as systemd gives it. unshare execs the shell, the shell the daemon:
// the PID stays the daemon's.
std::vector<std::string> asTheUnitRunsIt(const qxtest::FixtureRoot& root, const Unit& u)
{
    std::string program = root.path() + u.execStart;
    if (("\n" + u.text).find("\nPrivateTmp=yes\n") == std::string::npos)
        return {program};
    mkdir((root.path() + "/tmp").c_str(), 01777);
    return {"/usr/bin/unshare",
            "-m",
            "--propagation",
            "private",
            "--",
            "/bin/sh",
            "-c",
            "mount -t tmpfs -o mode=1777 private-tmp \"$1\" && exec \"$2\"",
            "sh",
            root.path() + "/tmp",
            program};
}

// The lines of Debian's stock snmpd.conf that take effect, but for its
// listening address (the private snmpd listens where the harness says).
const char kStockSnmpdConf[] = "view   systemonly  included   .1.3.6.1.2.1.1\n"
                               "view   systemonly  included   .1.3.6.1.2.1.25.1\n"
                               "rocommunity  public default -V systemonly\n";

// Each pass line's subtree walks through snmpd to at least one object of it.
void walkEverySubtree(const qxharness::PrivateSnmpd& snmpd, const std::vector<qxharness::PassLine>& pass)
{
    for (const auto& p : pass) {
        qxharness::SnmpResult w = snmpd.walk(p.subtree);
        EXPECT_EQ(w.status, 0) << p.subtree << ": " << w.err;
        EXPECT_FALSE(w.rows.empty()) << p.program << " answered nothing under " << p.subtree << ": " << w.out << w.err;
        for (const auto& row : w.rows) {
            EXPECT_EQ(row.oid.compare(0, p.subtree.size() + 1, p.subtree + "."), 0) << row.raw;
            EXPECT_NE(row.type.compare(0, 6, "noSuch"), 0) << row.oid;
        }
    }
}

TEST(Install, DaemonsAndSnmpdRunFromTheInstalledFilesAlone)
{
    QX_REQUIRE_SNMPD();
    QX_REQUIRE(std::string(QX_INSTALL_PREFIX) == "/usr",
               "the programs' fixed paths lie under /usr: configure with the default prefix");
    if (!insideNamespace()) {
        runInPrivateNamespaces();
        return;
    }
    qxharness::ProcessResult lo = qxharness::runProcess({"/sbin/ip", "link", "set", "lo", "up"});
    ASSERT_EQ(lo.status, 0) << lo.err;

    qxtest::FixtureRoot root;
    qxharness::Environment env;
    layOutHost(root, env);
    if (::testing::Test::HasFatalFailure())
        return;
    std::string logs = root.path() + "/daemons.out";
    struct Running {
        std::string name;
        pid_t pid;
    };
    std::vector<Running> daemons;
    for (const Unit& u : units(root)) {
        qxharness::Environment e = env;
        for (const auto& kv : u.env)
            e[kv.first] = kv.second;
        pid_t pid = qxharness::startProcess(asTheUnitRunsIt(root, u), e, logs);
        ASSERT_GT(pid, 0) << u.name;
        daemons.push_back({u.name, pid});
    }
    ASSERT_FALSE(daemons.empty());
    struct StopAll {
        std::vector<Running>& daemons;
        ~StopAll()
        {
            for (Running& d : daemons)
                qxtest::stopChild(d.pid);
        }
    } stopAll{daemons};

    std::vector<qxharness::PassLine> pass = passLines(root);
    ASSERT_FALSE(pass.empty());
    for (auto& p : pass)
        p.program = root.path() + p.program;
    // The agents' services are up once the collector's socket is there and
    // the NIC agent finds the trap daemon's block.
    EXPECT_TRUE(waitFor([&] { return root.exists(std::string(QX_INSTALL_VARDIR) + "/qxevcsvc.socket"); }, 10000));
    std::string nicagt = root.path() + QX_INSTALL_BINDIR + "/qxnicagt";
    EXPECT_TRUE(waitFor(
        [&] {
            qxharness::ProcessResult g =
                qxharness::runProcess({nicagt, "-g", ".1.3.6.1.4.1.47319.2.23.18.7.1.1.0"}, env);
            return g.status == 0 && !g.out.empty();
        },
        10000));

    // snmpd as Debian configures it: the stock snmpd.conf's lines that take
    // effect (its listening address aside), which read the installed
    // snippet through their includeDir. Every subtree the snippet passes on
    // answers "public" through the stock view, and snmpd's own MIB-II stays.
    std::string snmpdConfDir = root.path() + "/snmpd.conf.d";
    ASSERT_EQ(mkdir(snmpdConfDir.c_str(), 0755), 0);
    std::string snippet = root.read(snippetPath());
    const std::string bindir = std::string(" ") + QX_INSTALL_BINDIR + "/";
    for (size_t at = 0; (at = snippet.find(bindir, at)) != std::string::npos; at += bindir.size() + root.path().size())
        snippet.replace(at, bindir.size(), " " + root.path() + QX_INSTALL_BINDIR + "/");
    qxtest::writeFile(snmpdConfDir + "/qxserver.conf", snippet);
    qxharness::PrivateSnmpd snmpd;
    ASSERT_TRUE(snmpd.startWithConfig(std::string(kStockSnmpdConf) + "includeDir " + snmpdConfDir + "\n", env))
        << snmpd.error();
    walkEverySubtree(snmpd, pass);
    std::string sysObjectID = snmpd.value(".1.3.6.1.2.1.1.2.0");
    EXPECT_EQ(sysObjectID.compare(0, 20, ".1.3.6.1.4.1.8072.3."), 0) << "not snmpd's own: " << sysObjectID;

    // The MIB-II lines the snippet ships disabled, enabled.
    {
        std::vector<qxharness::PassLine> mib2 = passLines(root, "#pass");
        ASSERT_FALSE(mib2.empty());
        for (auto& p : mib2)
            p.program = root.path() + p.program;
        qxharness::PrivateSnmpd withMib2;
        ASSERT_TRUE(withMib2.start(mib2, env)) << withMib2.error();
        walkEverySubtree(withMib2, mib2);
    }

    // A table by its generated module, through snmpd.
    std::string mibs = std::string(QX_SMI_STUB_DIR) + ":" + root.path() + QX_INSTALL_MIBDIR;
    qxharness::Environment client = snmpd.clientEnvironment();
    qxharness::ProcessResult table = qxharness::runProcess(
        {"/usr/bin/snmptable", "-v2c", "-c", "public", "-t", "3", "-r", "0", "-M", mibs, "-m", "ALL", "-Cf", "|",
         "127.0.0.1:" + std::to_string(snmpd.port()), "QX-TRC-MIB::qxTrcAgentTable"},
        client);
    EXPECT_EQ(table.status, 0) << table.out << table.err;
    EXPECT_NE(table.out.find("qxTrcAgentIndex|qxTrcAgentName|qxTrcAgentVersion|qxTrcAgentDate"), std::string::npos)
        << table.out;
    EXPECT_NE(table.out.find("Trap Configuration SNMP Agent"), std::string::npos) << table.out;

    // No daemon gave up for want of a file.
    for (Running& d : daemons) {
        int status = 0;
        pid_t ended = waitpid(d.pid, &status, WNOHANG);
        EXPECT_EQ(ended, 0) << d.name << " ended (status " << status << "): " << qxtest::readFile(logs);
        if (ended == d.pid)
            d.pid = -1;
    }
}

// The processes whose parent is this one and whose program is path.
std::vector<pid_t> childrenRunning(const std::string& path)
{
    std::vector<pid_t> out;
    DIR* d = opendir("/proc");
    if (d == nullptr)
        return out;
    while (dirent* e = readdir(d)) {
        pid_t pid = static_cast<pid_t>(atoi(e->d_name));
        if (pid <= 0)
            continue;
        std::string proc = std::string("/proc/") + e->d_name;
        char exe[4096];
        ssize_t n = readlink((proc + "/exe").c_str(), exe, sizeof exe - 1);
        if (n <= 0 || std::string(exe, static_cast<size_t>(n)) != path)
            continue;
        std::ifstream status(proc + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.compare(0, 5, "PPid:") == 0 && atoi(line.c_str() + 5) == getpid())
                out.push_back(pid);
    }
    closedir(d);
    return out;
}

// A daemon whose hardware is absent ends at its start with the one status
// the service manager does not restart.
TEST(Install, DaemonsWithoutTheirHardwareEndWithOneStatus)
{
    QX_REQUIRE(std::string(QX_INSTALL_PREFIX) == "/usr",
               "the programs' fixed paths lie under /usr: configure with the default prefix");
    qxtest::FixtureRoot root;
    qxharness::ProcessResult r = install(root);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    qxharness::Environment env = {{"QX_ROOT", root.path()}, {"QX_FOREGROUND", "1"}};
    const std::string bin = root.path() + QX_INSTALL_BINDIR + "/";
    // No management controller, and a SCSI bus without an enclosure processor.
    for (const std::vector<std::string>& words :
         std::vector<std::vector<std::string>>{{"mmc", "absent"}, {"drives", "adapter", "2", "0"}}) {
        std::vector<std::string> argv = {bin + "qxplatform"};
        argv.insert(argv.end(), words.begin(), words.end());
        qxharness::ProcessResult p = qxharness::runProcess(argv, env);
        ASSERT_EQ(p.status, 0) << p.err;
    }
    for (const char* daemon : {"qxsdnsvc", "qxasrsvc", "qxsftsvc"}) {
        qxharness::ProcessResult d = qxharness::runProcess({bin + daemon}, env, 10000);
        EXPECT_FALSE(d.timedOut) << daemon << " ran on";
        EXPECT_EQ(d.status, 69) << daemon << ": " << d.err;
    }
}

// Detached daemons become this process's children while it lives, so that
// they are seen and reaped here.
struct Subreaper {
    bool ok = false;
    void take() { ok = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }
    ~Subreaper()
    {
        if (ok)
            prctl(PR_SET_CHILD_SUBREAPER, 0);
    }
};

// The installed host of layOutHost, with this process the subreaper of what
// detaches on it. False (a failure reported) when the test cannot go on.
bool detachedHost(const qxtest::FixtureRoot& root, qxharness::Environment& env, Subreaper& subreaper)
{
    layOutHost(root, env);
    if (::testing::Test::HasFatalFailure())
        return false;
    subreaper.take();
    EXPECT_TRUE(subreaper.ok) << "prctl(PR_SET_CHILD_SUBREAPER): " << strerror(errno);
    return subreaper.ok;
}

// An init script or an administrator starts a daemon without the units'
// QX_FOREGROUND: each one then detaches, its start reports success, one
// process of it runs on, and SIGTERM ends it.
TEST(Install, EveryDaemonAlsoRunsDetached)
{
    QX_REQUIRE(std::string(QX_INSTALL_PREFIX) == "/usr",
               "the programs' fixed paths lie under /usr: configure with the default prefix");
    if (!insideNamespace()) {
        runInPrivateNamespaces();
        return;
    }
    qxtest::FixtureRoot root;
    qxharness::Environment env;
    Subreaper subreaper;
    if (!detachedHost(root, env, subreaper))
        return;
    std::vector<pid_t> running;
    struct StopAll {
        std::vector<pid_t>& pids;
        ~StopAll()
        {
            for (pid_t& pid : pids)
                qxtest::stopChild(pid);
        }
    } stopAll{running};

    for (const Unit& u : units(root)) {
        qxharness::Environment e = env;
        for (const auto& kv : u.env)
            e[kv.first] = kv.second;
        e["QX_FOREGROUND"] = "0";
        const std::string program = root.path() + u.execStart;
        qxharness::ProcessResult start = qxharness::runProcess({program}, e, 20000);
        EXPECT_EQ(start.status, 0) << u.name << ": " << start.out << start.err;
        std::vector<pid_t> pids;
        EXPECT_TRUE(waitFor([&] { return !(pids = childrenRunning(program)).empty(); }, 5000)) << u.name;
        EXPECT_EQ(pids.size(), 1u) << u.name;
        running.insert(running.end(), pids.begin(), pids.end());
    }
    ASSERT_FALSE(running.empty());
    // Still there a moment later: none gave up after its start.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (pid_t& pid : running) {
        EXPECT_EQ(kill(pid, 0), 0) << pid;
        kill(pid, SIGTERM);
        int status = 0;
        bool ended = waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 10000);
        EXPECT_TRUE(ended) << pid << " did not end on SIGTERM";
        if (ended)
            pid = -1;
    }
}

// The process holding the record lock on path, or -1 when none does.
pid_t lockHolder(const std::string& path)
{
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return -1;
    struct flock fl;
    memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    pid_t holder = -1;
    if (fcntl(fd, F_GETLK, &fl) == 0 && fl.l_type != F_UNLCK)
        holder = fl.l_pid;
    close(fd);
    return holder;
}

// The socket file's inode, 0 when there is none.
ino_t socketInode(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) ? st.st_ino : 0;
}

// A daemon runs; every further start of it, in the foreground or detached,
// with or without arguments, is refused with status 1 and leaves the running
// one as it was: its lock, its socket file, its process.
TEST(Install, EveryDaemonRefusesASecondStart)
{
    QX_REQUIRE(std::string(QX_INSTALL_PREFIX) == "/usr",
               "the programs' fixed paths lie under /usr: configure with the default prefix");
    if (!insideNamespace()) {
        runInPrivateNamespaces();
        return;
    }
    qxtest::FixtureRoot root;
    qxharness::Environment env;
    Subreaper subreaper;
    if (!detachedHost(root, env, subreaper))
        return;

    struct Owned {
        const char* lock;
        const char* socket;   // null: the daemon has none
    };
    const std::map<std::string, Owned> owned = {
        {"qxnictrapd", {kNicTrapdLock, nullptr}},      {"qxevcsvc", {kCollectorLock, kCollectorSocket}},
        {"qxevttrapd", {kEventTrapdLock, nullptr}},    {"qxvcptrapd", {kCapacityTrapdLock, nullptr}},
        {"qxlersvc", {kTrapReceiverLock, nullptr}},    {"qxpfmsvc", {kPfmServiceLock, nullptr}},
        {"qxsdnsvc", {kShutdownServiceLock, nullptr}}, {"qxesysvc", {kSyncServiceLock, nullptr}},
        {"qxrccsvc", {kRmcServiceLock, nullptr}},      {"qxasrsvc", {kAsrServiceLock, kAsrServiceSocket}},
        {"qxcagsvc", {kCageLock, kCageSocket}},        {"qxtatsvc", {kTattooLock, kTattooSocket}},
        {"qxsftsvc", {kSafteLock, nullptr}},           {"qxswvsvc", {kSwvServiceLock, nullptr}},
    };
    const std::string logs = root.path() + "/daemons.out";
    std::vector<Unit> all = units(root);
    ASSERT_FALSE(all.empty());
    for (const Unit& u : all) {
        const std::string program = root.path() + u.execStart;
        const std::string name = u.execStart.substr(u.execStart.rfind('/') + 1);
        auto it = owned.find(name);
        ASSERT_NE(it, owned.end()) << name << ": a daemon this test does not know";
        const std::string lock = root.path() + it->second.lock;
        const std::string socket = it->second.socket ? root.path() + it->second.socket : "";
        qxharness::Environment e = env;
        for (const auto& kv : u.env)
            e[kv.first] = kv.second;

        pid_t first = qxharness::startProcess({program}, e, logs);
        ASSERT_GT(first, 0) << name;
        struct Stop {
            pid_t& pid;
            ~Stop() { qxtest::stopChild(pid); }
        } stopFirst{first};
        ASSERT_TRUE(
            waitFor([&] { return lockHolder(lock) == first && (socket.empty() || socketInode(socket) != 0); }, 10000))
            << name << ": " << qxtest::readFile(logs);
        const ino_t inode = socket.empty() ? 0 : socketInode(socket);

        struct Attempt {
            const char* foreground;
            std::vector<std::string> args;
        } attempts[] = {{"1", {}}, {"1", {"--help"}}, {"0", {}}};
        for (const Attempt& a : attempts) {
            qxharness::Environment again = e;
            again["QX_FOREGROUND"] = a.foreground;
            std::vector<std::string> argv = {program};
            argv.insert(argv.end(), a.args.begin(), a.args.end());
            const std::string what = name + " QX_FOREGROUND=" + a.foreground + (a.args.empty() ? "" : " " + a.args[0]);
            qxharness::ProcessResult r = qxharness::runProcess(argv, again, 5000);
            EXPECT_FALSE(r.timedOut) << what << ": a second one ran on";
            EXPECT_EQ(r.status, 1) << what << ": " << r.err;
            // A detached second start that got through would be our child now.
            qxtest::pauseMs(200);
            for (pid_t pid : childrenRunning(program)) {
                if (pid == first)
                    continue;
                ADD_FAILURE() << what << ": a second daemon runs";
                qxtest::stopChild(pid);
            }
            EXPECT_EQ(kill(first, 0), 0) << what << ": the first one ended";
            EXPECT_EQ(lockHolder(lock), first) << what;
            if (!socket.empty()) {
                EXPECT_EQ(socketInode(socket), inode) << what << ": the socket file was removed or replaced";
            }
        }
    }
}

}   // namespace
