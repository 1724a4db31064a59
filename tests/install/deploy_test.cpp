// The installed tree as a Debian host's tools see it: the README's enable
// line through systemctl, the units through systemd-analyze, the run paths of
// what the build made and the install laid out, and the Debian package.
#include "installtree.h"
#include "snmp_peer.h"
#include "qxtest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ftw.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace qxinstalltree;

const char kSystemctl[] = "/usr/bin/systemctl";
const char kSystemdAnalyze[] = "/usr/bin/systemd-analyze";

std::vector<std::string> wordsOf(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string w;
    while (in >> w)
        out.push_back(w);
    return out;
}

// The unit names of every "systemctl enable ..." command in the README's
// code blocks, continuation lines joined, options left out.
std::vector<std::string> readmeEnabledUnits()
{
    std::vector<std::string> out;
    std::vector<std::string> text = lines(qxtest::readFile(std::string(QX_SOURCE_DIR) + "/README.md"));
    bool code = false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i].compare(0, 3, "```") == 0) {
            code = !code;
            continue;
        }
        if (!code || text[i].compare(0, 17, "systemctl enable ") != 0)
            continue;
        std::string command = text[i];
        while (!command.empty() && command.back() == '\\' && i + 1 < text.size())
            command = command.substr(0, command.size() - 1) + " " + text[++i];
        std::vector<std::string> words = wordsOf(command);
        for (size_t w = 2; w < words.size(); ++w)
            if (words[w][0] != '-')
                out.push_back(words[w]);
    }
    return out;
}

// What a host has of systemd's own units, for the checks that load ours
// against a root: the targets they order themselves after and install into.
void layOutSystemTargets(const qxtest::FixtureRoot& root)
{
    for (const char* target : {"sysinit.target", "basic.target", "shutdown.target", "multi-user.target",
                               "local-fs.target", "network.target"})
        root.write(std::string(QX_INSTALL_UNITDIR) + "/" + target, std::string("[Unit]\nDescription=") + target + "\n");
}

TEST(Units, TheReadmeEnableLineEnablesEveryDaemonItNames)
{
    QX_REQUIRE(access(kSystemctl, X_OK) == 0, "systemctl is not installed");
    std::vector<std::string> named = readmeEnabledUnits();
    ASSERT_FALSE(named.empty()) << "no systemctl enable line in README.md";

    qxtest::FixtureRoot root;
    qxharness::ProcessResult r = install(root);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<std::string> argv = {kSystemctl, "--root=" + root.path(), "enable"};
    argv.insert(argv.end(), named.begin(), named.end());
    r = qxharness::runProcess(argv);
    EXPECT_EQ(r.status, 0) << r.out << r.err;

    std::vector<Unit> all = units(root);
    for (const std::string& name : named) {
        // A link into the root's unit folder, absolute as on the host.
        std::string link = root.path() + "/etc/systemd/system/multi-user.target.wants/" + name + ".service";
        char target[4096];
        ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        EXPECT_EQ(n > 0 ? std::string(target, static_cast<size_t>(n)) : "<no link>",
                  std::string(QX_INSTALL_UNITDIR) + "/" + name + ".service");
        bool found = false;
        for (const Unit& u : all) {
            if (u.name != name + ".service")
                continue;
            found = true;
            EXPECT_EQ(access((root.path() + u.execStart).c_str(), X_OK), 0) << u.name << ": " << u.execStart;
        }
        EXPECT_TRUE(found) << name << " has no unit";
    }
}

// The exposure systemd-analyze gives a unit, or -1.
double exposureOf(const std::string& output)
{
    const std::string mark = "Overall exposure level for ";
    size_t at = output.rfind(mark);
    if (at == std::string::npos)
        return -1;
    size_t colon = output.find(": ", at);
    if (colon == std::string::npos)
        return -1;
    return strtod(output.c_str() + colon + 2, nullptr);
}

TEST(Units, LoadCleanlyAndAreConfined)
{
    QX_REQUIRE(access(kSystemdAnalyze, X_OK) == 0, "systemd-analyze is not installed");
    qxtest::FixtureRoot root;
    qxharness::ProcessResult r = install(root);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    layOutSystemTargets(root);
    std::vector<Unit> all = units(root);
    ASSERT_FALSE(all.empty());

    // verify loads each unit as systemd would and checks its ExecStart under
    // the root; a warning (an unknown or misspelt setting) counts as a fault.
    std::vector<std::string> argv = {kSystemdAnalyze, "verify", "--root=" + root.path()};
    for (const Unit& u : all)
        argv.push_back(root.path() + QX_INSTALL_UNITDIR + "/" + u.name);
    r = qxharness::runProcess(argv, {}, 60000);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");

    for (const Unit& u : all) {
        r = qxharness::runProcess({kSystemdAnalyze, "security", "--offline=yes", "--root=" + root.path(), u.name}, {},
                                  60000);
        double exposure = exposureOf(r.out + r.err);
        EXPECT_GE(exposure, 0) << u.name << ": " << r.out << r.err;
        EXPECT_LE(exposure, 5.0) << u.name << ": " << r.out;
        // A folder it may write that is missing makes the unit fail at its start.
        for (const std::string& line : lines(u.text)) {
            if (line.compare(0, 15, "ReadWritePaths=") != 0)
                continue;
            for (const std::string& path : wordsOf(line.substr(15))) {
                EXPECT_TRUE(root.exists(path)) << u.name << ": " << path;
            }
        }
    }

    // The daemons that end for want of their hardware are not restarted for
    // it, and the trap receiver never runs beside snmptrapd (both UDP 162).
    struct {
        const char* unit;
        const char* line;
    } wanted[] = {
        {"qxsdnsvc.service", "RestartPreventExitStatus=69"},
        {"qxasrsvc.service", "RestartPreventExitStatus=69"},
        {"qxsftsvc.service", "RestartPreventExitStatus=69"},
        {"qxlersvc.service", "Conflicts=snmptrapd.service"},
    };
    for (const auto& w : wanted) {
        std::string text = root.read(std::string(QX_INSTALL_UNITDIR) + "/" + w.unit);
        EXPECT_NE(("\n" + text).find(std::string("\n") + w.line + "\n"), std::string::npos) << w.unit << ": " << w.line;
    }
}

// Every entry of each RUNPATH or RPATH readelf shows for the file.
std::vector<std::string> runPathEntries(const std::string& file, std::string* raw)
{
    std::vector<std::string> out;
    qxharness::ProcessResult r = qxharness::runProcess({"/usr/bin/readelf", "-d", file});
    for (const std::string& line : lines(r.out)) {
        size_t open = line.find("Library runpath: [");
        if (open == std::string::npos)
            open = line.find("Library rpath: [");
        if (open == std::string::npos)
            continue;
        open = line.find('[', open) + 1;
        std::string value = line.substr(open, line.rfind(']') - open);
        *raw += value + " ";
        size_t start = 0;
        for (;;) {
            size_t colon = value.find(':', start);
            out.push_back(value.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
            if (colon == std::string::npos)
                break;
            start = colon + 1;
        }
    }
    return out;
}

std::vector<std::string>* g_elfFiles = nullptr;

int collectElf(const char* path, const struct stat* st, int type, struct FTW*)
{
    if (type != FTW_F || !S_ISREG(st->st_mode) || strstr(path, "/CMakeFiles/") != nullptr)
        return 0;
    std::ifstream in(path, std::ios::binary);
    char magic[4] = {};
    if (in.read(magic, 4) && memcmp(magic, "\177ELF", 4) == 0)
        g_elfFiles->push_back(path);
    return 0;
}

std::vector<std::string> elfFilesUnder(const std::string& dir)
{
    std::vector<std::string> out;
    g_elfFiles = &out;
    nftw(dir.c_str(), collectElf, 32, FTW_PHYS);
    g_elfFiles = nullptr;
    return out;
}

// The loader reads an empty run path entry, or one not starting with "/" or
// $ORIGIN, against the current directory: a program started from a
// directory someone else can write would load what they put there.
TEST(RunPaths, NoProgramOrLibrarySearchesTheCurrentDirectory)
{
    QX_REQUIRE(access("/usr/bin/readelf", X_OK) == 0, "readelf (binutils) is not installed");
    qxtest::FixtureRoot root;
    qxharness::ProcessResult r = install(root);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    struct {
        std::string dir;
        bool installed;
    } trees[] = {{QX_BUILD_DIR, false}, {root.path() + QX_INSTALL_PREFIX + "/qxserver", true}};
    for (const auto& tree : trees) {
        std::vector<std::string> files = elfFilesUnder(tree.dir);
        ASSERT_FALSE(files.empty()) << tree.dir;
        for (const std::string& file : files) {
            std::string raw;
            for (const std::string& entry : runPathEntries(file, &raw)) {
                bool absolute = !entry.empty() && entry[0] == '/';
                bool origin = entry.compare(0, 7, "$ORIGIN") == 0 || entry.compare(0, 9, "${ORIGIN}") == 0;
                EXPECT_TRUE(absolute || origin) << file << ": run path [" << raw << "]";
                // An installed program must not reach back into the build tree.
                if (tree.installed) {
                    EXPECT_TRUE(origin) << file << ": run path [" << raw << "]";
                }
            }
        }
    }
}

// Every file and link under dir (its own path left out), as "/path".
std::vector<std::string>* g_treeFiles = nullptr;
size_t g_treeRootLength = 0;

int collectFile(const char* path, const struct stat*, int type, struct FTW*)
{
    if (type == FTW_F || type == FTW_SL || type == FTW_SLN)
        g_treeFiles->push_back(std::string(path).substr(g_treeRootLength));
    return 0;
}

std::vector<std::string> filesUnder(const std::string& dir)
{
    std::vector<std::string> out;
    g_treeFiles = &out;
    g_treeRootLength = dir.size();
    nftw(dir.c_str(), collectFile, 32, FTW_PHYS);
    g_treeFiles = nullptr;
    std::sort(out.begin(), out.end());
    return out;
}

bool startsWith(const std::string& s, const std::string& prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0;
}

qxharness::ProcessResult dpkgInRoot(const std::string& root, const std::vector<std::string>& action)
{
    // The maintainer scripts run on this host with DPKG_ROOT set: they must
    // touch nothing outside the root.
    std::vector<std::string> argv = {"/usr/bin/dpkg", "--root=" + root, "--force-script-chrootless", "--force-depends",
                                     "--log=/dev/null"};
    argv.insert(argv.end(), action.begin(), action.end());
    return qxharness::runProcess(argv, {}, 120000);
}

TEST(Package, TheDebianPackageHoldsTheInstalledTreeAndKeepsItsConfiguration)
{
    QX_REQUIRE(access("/usr/bin/dpkg-deb", X_OK) == 0, "dpkg-deb is not installed");
    std::string cpack = QX_CMAKE;
    cpack = cpack.substr(0, cpack.rfind('/') + 1) + "cpack";
    QX_REQUIRE(access(cpack.c_str(), X_OK) == 0, "cpack is not installed");
    qxtest::FixtureRoot scratch;
    const std::string out = scratch.path() + "/package";
    qxharness::ProcessResult r = qxharness::runProcess(
        {cpack, "-G", "DEB", "-B", out, "--config", std::string(QX_BUILD_DIR) + "/CPackConfig.cmake"}, {}, 240000);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<std::string> debs = filesIn(out, "qxserver_", ".deb");
    ASSERT_EQ(debs.size(), 1u) << r.out;
    const std::string deb = out + "/" + debs[0];

    // What the package needs of Debian.
    r = qxharness::runProcess({"/usr/bin/dpkg-deb", "-f", deb, "Depends"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> depends;
    for (std::string item : wordsOf(r.out))
        if (item.back() == ',' || item[0] != '(')
            depends.push_back(item.back() == ',' ? item.substr(0, item.size() - 1) : item);
    for (const char* need : {"snmpd", "snmp", "libsnmp40", "libcurl4", "libc6", "libstdc++6"})
        EXPECT_NE(std::find(depends.begin(), depends.end(), need), depends.end()) << need << " in " << r.out;

    // The same tree as cmake --install lays out.
    qxtest::FixtureRoot installed;
    r = install(installed);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<std::string> tree = filesUnder(installed.path());
    r = qxharness::runProcess({"/usr/bin/dpkg-deb", "-x", deb, scratch.path() + "/unpacked"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(filesUnder(scratch.path() + "/unpacked"), tree);

    // Every file under /etc and /usr/qxserver/etc, and the registry, is a
    // configuration file; nothing else is.
    r = qxharness::runProcess({"/usr/bin/dpkg-deb", "-e", deb, scratch.path() + "/control"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> conffiles = lines(qxtest::readFile(scratch.path() + "/control/conffiles"));
    std::sort(conffiles.begin(), conffiles.end());
    std::vector<std::string> wanted;
    for (const std::string& f : tree)
        if (startsWith(f, "/etc/") || startsWith(f, std::string(QX_INSTALL_ETCDIR) + "/") ||
            f == std::string(QX_INSTALL_VARDIR) + "/registry.ini")
            wanted.push_back(f);
    EXPECT_EQ(conffiles, wanted);

    // The maintainer scripts reload systemd's units and enable or start nothing.
    for (const char* script : {"postinst", "postrm", "preinst", "prerm"}) {
        std::string text;
        for (const std::string& line : lines(qxtest::readFile(scratch.path() + "/control/" + script)))
            if (line.find_first_not_of(" \t") != std::string::npos && line[line.find_first_not_of(" \t")] != '#')
                text += line + "\n";
        for (const char* acts : {"enable", "start", "deb-systemd-invoke", "invoke-rc.d"})
            EXPECT_EQ(text.find(acts), std::string::npos) << script << ": " << acts;
        if (std::string(script) == "postinst" || std::string(script) == "postrm") {
            EXPECT_NE(text.find("systemctl daemon-reload"), std::string::npos) << script;
        }
    }

    if (access("/usr/bin/lintian", X_OK) == 0) {
        r = qxharness::runProcess({"/usr/bin/lintian", "--tag-display-limit", "0", deb}, {}, 240000);
        for (const std::string& line : lines(r.out + r.err))
            EXPECT_NE(line.compare(0, 3, "E: "), 0) << line;
    }

    // Installed, upgraded over an edited configuration file, removed, purged.
    QX_REQUIRE(geteuid() == 0, "dpkg installs into a root only as root");
    const std::string root = scratch.path() + "/host";
    ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
    for (const char* dir : {"/var", "/var/lib", "/var/lib/dpkg", "/var/lib/dpkg/info", "/var/lib/dpkg/updates"})
        ASSERT_EQ(mkdir((root + dir).c_str(), 0755), 0) << dir;
    qxtest::writeFile(root + "/var/lib/dpkg/status", "");
    r = dpkgInRoot(root, {"-i", deb});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string traps = root + QX_INSTALL_ETCDIR + "/qxtraps.cfg";
    const std::string agent = root + QX_INSTALL_BINDIR + "/qxnicagt";
    EXPECT_EQ(access(agent.c_str(), X_OK), 0);
    EXPECT_FALSE(scratch.exists("/host/etc/systemd/system/multi-user.target.wants"));
    qxtest::writeFile(traps, "192.0.2.1 public\n");
    r = dpkgInRoot(root, {"--force-confold", "-i", deb});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(qxtest::readFile(traps), "192.0.2.1 public\n");
    r = dpkgInRoot(root, {"-r", "qxserver"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(access(agent.c_str(), F_OK), 0);
    EXPECT_EQ(qxtest::readFile(traps), "192.0.2.1 public\n");
    // What the suite wrote at run time goes with the purge too.
    qxtest::writeFile(root + QX_INSTALL_VARDIR + "/qxsftsvc.slots", "0 0 6 1\n");
    r = dpkgInRoot(root, {"--purge", "qxserver"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(access(traps.c_str(), F_OK), 0);
    EXPECT_NE(access((root + QX_INSTALL_VARDIR).c_str(), F_OK), 0);
}

}   // namespace
