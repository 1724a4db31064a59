// What the install tests share: an install into a fixture root's DESTDIR
// and readers of the tree it lays out (files, modes, units).
#ifndef QX_TESTS_INSTALL_INSTALLTREE_H
#define QX_TESTS_INSTALL_INSTALLTREE_H

#include "snmp_peer.h"
#include "qxtest.h"

#include <algorithm>
#include <chrono>
#include <dirent.h>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace qxinstalltree {

// Runs the build tree's install step into a fixture root and reads back what it laid out. A test
// calls install first; units then finds the service files with filesIn, reads each through the
// root and takes it apart with lines. The readers give 0 or an empty list for a path they cannot
// open, so a test has to check for that itself. modeOf and filesIn take real paths with the root's
// path in front, whereas snippetPath leaves the root out.
inline qxharness::ProcessResult install(const qxtest::FixtureRoot& root)
{
    return qxharness::runProcess({QX_CMAKE, "--install", QX_BUILD_DIR}, {{"DESTDIR", root.path()}}, 120000);
}

inline unsigned modeOf(const std::string& path)
{
    struct stat st;
    // lstat describes a symbolic link itself, not the file it points to.
    if (lstat(path.c_str(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

inline std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

inline std::vector<std::string> filesIn(const std::string& dir, const std::string& prefix, const std::string& suffix)
{
    std::vector<std::string> out;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr)
        return out;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        // The size test comes first so that the subtraction below cannot wrap and prefix and
        // suffix cannot overlap: for "qx" and ".service" the shortest match is "qx.service".
        if (n.size() >= prefix.size() + suffix.size() && n.compare(0, prefix.size(), prefix) == 0 &&
            n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
            out.push_back(n);
    }
    closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

inline std::string snippetPath()
{
    return std::string(QX_INSTALL_SYSCONFDIR) + "/snmp/snmpd.conf.d/qxserver.conf";
}

struct Unit {
    std::string name;
    std::string execStart;
    qxharness::Environment env;
    std::string text;
};

inline std::vector<Unit> units(const qxtest::FixtureRoot& root)
{
    std::vector<Unit> out;
    for (const std::string& file : filesIn(root.path() + QX_INSTALL_UNITDIR, "qx", ".service")) {
        Unit u;
        u.name = file;
        u.text = root.read(std::string(QX_INSTALL_UNITDIR) + "/" + file);
        for (const std::string& line : lines(u.text)) {
            if (line.compare(0, 10, "ExecStart=") == 0)
                u.execStart = line.substr(10);
            if (line.compare(0, 12, "Environment=") == 0) {
                std::string kv = line.substr(12);
                // Splits at the first equals sign only, so Environment=A=b=c stores "b=c" under A.
                size_t eq = kv.find('=');
                if (eq != std::string::npos)
                    u.env[kv.substr(0, eq)] = kv.substr(eq + 1);
            }
        }
        out.push_back(u);
    }
    return out;
}

inline bool waitFor(const std::function<bool()>& ready, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        if (ready())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One last check after the final sleep; a timeout of 0 still checks once.
    return ready();
}

}   // namespace qxinstalltree

#endif
