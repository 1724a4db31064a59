#include "trcagt.h"

#include "agent.h"
#include "agenttable.h"
#include "filelock.h"
#include "objects.h"
#include "registry.h"
#include "subtrees.h"

#include "qxpaths.h"
#include "qxtest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dirent.h>
#include <set>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <syslog.h>
#include <utime.h>

namespace {

const char* const CFG = kTrapDestinationFile;
const char ADD[] = ".1.3.6.1.4.1.47319.2.23.13.3.2.0";
const char REMOVE[] = ".1.3.6.1.4.1.47319.2.23.13.3.1.0";

// The whole message has to match, including its final newline.
bool logged(const std::string& text)
{
    for (const auto& l : qxtest::LogCapture::lines()) {
        if (l.second == text)
            return true;
    }
    return false;
}

TEST(TrcAgentTable, PassesTheChecksOfEveryAgentTable)
{
    qxtest::FixtureRoot root;
    qxtest::LogCapture logs;
    // The date object gives no answer without the program file, so the file has to exist before
    // the table is checked.
    root.write(kTrcagtProgram, "program");
    root.write(CFG, "mgr public\n");
    qxtest::expectAgentTable(QX_SUBTREE_QXTRCAGT, loadObjects);
}

TEST(TrapHost, Validation)
{
    struct Case {
        const char* host;
        bool ok;
    };
    // Several colons without brackets make a bare IPv6 address, so a port on one needs the form
    // [::1]:1162. Ports run from 1 to 65535 and take no sign. Digits and dots alone must form a
    // complete IPv4 address, which refuses 10.1.2. Blanks and line ends are refused, as they would
    // break up the one-line entry written to the file.
    const Case cases[] = {
        {"manager", true},
        {"mgr-1.example.com", true},
        {"10.1.2.3", true},
        {"10.1.2.3:1162", true},
        {"mgr.example:162", true},
        {"::1", true},
        {"fe80::1:2", true},
        {"[::1]", true},
        {"[::1]:1162", true},
        {"MGR", true},
        {"", false},
        {"-Lf/tmp/x", false},
        {"-d", false},
        {"a b", false},
        {"a\tb", false},
        {"mgr\n", false},
        {"mgr\r", false},
        {"[section]", false},
        {"mgr:0", false},
        {"mgr:65536", false},
        {"mgr:", false},
        {"mgr:-1", false},
        {"mgr:+1", false},
        {"10.1.2.300", false},
        {"10.1.2", false},
        {"-mgr.example", false},
        {"mgr-.example", false},
        {"mgr..example", false},
        {"mgr.example.", false},
        {"udp:mgr:162", false},
        {"[::1", false},
        {"[::1]x", false},
        {"[10.1.2.3]", false},
        {"::g", false},
        {"mgr;reboot", false},
        {"m\xc3\xa9r", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isValidTrapHost(c.host), c.ok) << c.host;
    // 63 characters is the longest label a DNS name may have; 64 is one too many.
    EXPECT_TRUE(isValidTrapHost(std::string(63, 'a') + "." + std::string(63, 'b')));
    EXPECT_FALSE(isValidTrapHost(std::string(64, 'a')));
    // The explicit length keeps the zero byte and the x after it. Built from the plain literal,
    // the string would end at "mgr", which is a valid host.
    EXPECT_FALSE(isValidTrapHost(std::string("mgr\0x", 5)));
}

// One edit of the destination file: its text before, the host, the expected return value (0 or -1)
// and the text afterwards.
struct EditCase {
    const char* name;
    std::string before;
    std::string host;
    int result;
    std::string after;
};

TEST(TrapHostEntries, AddAndRemove)
{
    const EditCase adds[] = {
        {"empty file", "", "mgr", 0, "mgr public\n"},
        {"already first word", "mgr secret\nother public\n", "mgr", 0, "mgr secret\nother public\n"},
        {"appended after last line", "# c\nother public", "mgr", 0, "# c\nother public\nmgr public\n"},
        {"case differs", "MGR public\n", "mgr", 0, "MGR public\nmgr public\n"},
        {"second word is no match", "other mgr\n", "mgr", 0, "other mgr\nmgr public\n"},
        {"indented first word", "  mgr public\n", "mgr", 0, "  mgr public\n"},
        {"crlf line", "mgr public\r\n", "mgr", 0, "mgr public\r\n"},
    };
    for (const EditCase& c : adds) {
        qxtest::FixtureRoot root;
        root.write(CFG, c.before);
        std::string out;
        EXPECT_EQ(addHostEntry(c.host, &out), c.result) << c.name;
        EXPECT_EQ(out, c.after) << c.name;
    }
    const EditCase removes[] = {
        {"two lines dropped, comment kept", "# mgr here\nmgr a\nother b\nmgr c\n", "mgr", 0, "# mgr here\nother b\n"},
        {"blank-only lines dropped, empty kept", "mgr a\n   \n\nother b\n\t\n", "mgr", 0, "\nother b\n"},
        {"not listed", "other b\n", "mgr", -1, "other b\n"},
        {"case differs", "MGR b\n", "mgr", -1, "MGR b\n"},
        {"last line without newline", "other b\nmgr a", "mgr", 0, "other b\n"},
    };
    for (const EditCase& c : removes) {
        qxtest::FixtureRoot root;
        root.write(CFG, c.before);
        std::string out;
        EXPECT_EQ(removeHostEntry(c.host, &out), c.result) << c.name;
        if (c.result == 0) {
            EXPECT_EQ(out, c.after) << c.name;
        }
    }
    qxtest::FixtureRoot root;
    std::string out;
    EXPECT_EQ(addHostEntry("mgr", &out), -1);
    EXPECT_EQ(removeHostEntry("mgr", &out), -1);
}

// The agent's table, built once for the process as the agent does.
class TrcAgent : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(qxtest::loadAgentTable(loadObjects)); }

    // Runs a set as the template does: the lookup (with the getter), then the setter.
    std::string set(const char* oid, const std::string& text, SNMP_TYPE type = SNMP_STRING)
    {
        SnmpObject* object = objects.find(SnmpOid(oid), true);
        if (object == nullptr)
            return "no object";
        SnmpValue value(SNMP_ACCESS_UNDEF, type);
        value.parseValue(text.c_str());
        // An empty result stands for an accepted set; otherwise the caller gets the object's error
        // word, such as wrong-value.
        if (object->setValue(value))
            return "";
        return object->getError();
    }

    std::string get(const char* oid, std::string* type = nullptr)
    {
        SnmpObject* object = objects.find(SnmpOid(oid), false);
        // A null object means that there is no such instance or that its value cannot be had, as
        // with the date when the program file is missing.
        if (object == nullptr) {
            return "no answer";
        }
        SnmpValue& v = object->getValue();
        if (type != nullptr)
            *type = v.typeAsString();
        // Octets are copied by length because they may hold zero bytes; the date ends with one.
        if (v.getType() == SNMP_OCTET_STRING)
            return std::string(reinterpret_cast<const char*>(v.getBytes()), v.getLength());
        return v.asString();
    }

    // Returns the permission bits, or 0 if the file cannot be examined.
    mode_t mode(const char* fixedPath)
    {
        struct stat st;
        if (stat(root.file(fixedPath).c_str(), &st) != 0)
            return 0;
        return st.st_mode & 07777;
    }

    qxtest::FixtureRoot root;
    qxtest::LogCapture capture;
};

TEST_F(TrcAgent, AddAndRemoveRewriteTheFileKeepingItsMode)
{
    root.write(CFG, "# destinations\nfirst public\n");
    // This mode has to survive both the add and the removal below.
    chmod(root.file(CFG).c_str(), 0640);
    EXPECT_EQ(set(ADD, "10.1.2.3:1162"), "");
    EXPECT_EQ(root.read(CFG), "# destinations\nfirst public\n10.1.2.3:1162 public\n");
    EXPECT_EQ(mode(CFG), 0640u);
    // Adding a listed host again reports success and leaves no second line.
    EXPECT_EQ(set(ADD, "10.1.2.3:1162"), "");
    EXPECT_EQ(root.read(CFG), "# destinations\nfirst public\n10.1.2.3:1162 public\n");
    EXPECT_EQ(set(REMOVE, "first"), "");
    EXPECT_EQ(root.read(CFG), "# destinations\n10.1.2.3:1162 public\n");
    EXPECT_EQ(mode(CFG), 0640u);
    // Nothing but the destination file and its lock file is left in the directory.
    std::set<std::string> names;
    // Looks for working files left behind by the rewrites. If the directory cannot be opened the
    // set stays empty and the comparison below fails.
    if (DIR* dir = opendir((root.path() + "/usr/qxserver/etc").c_str())) {
        while (struct dirent* e = readdir(dir)) {
            if (e->d_name[0] != '.')
                names.insert(e->d_name);
        }
        closedir(dir);
    }
    EXPECT_EQ(names, (std::set<std::string>{"qxtraps.cfg", "qxtraps.lock"}));
}

TEST_F(TrcAgent, RefusedHostLeavesTheFileUntouched)
{
    root.write(CFG, "first public\n");
    // The entry with a newline would otherwise put a second destination line into the file.
    for (const char* host : {"-Lf/tmp/x", "a b", "evil\nhost public", "", "[x"}) {
        EXPECT_EQ(set(ADD, host), "wrong-value") << host;
        EXPECT_EQ(set(REMOVE, host), "wrong-value") << host;
    }
    EXPECT_EQ(root.read(CFG), "first public\n");
    EXPECT_TRUE(logged("setCfgAdd() : invalid host\n"));
    // The type is checked apart from the text: an octet string is refused as wrong-type.
    EXPECT_EQ(set(ADD, "c3 a9", SNMP_OCTET_STRING), "wrong-type");
}

TEST_F(TrcAgent, FailuresAreCommitFailedAndChangeNothing)
{
    // No destination file: not created.
    EXPECT_EQ(set(ADD, "mgr"), "commit-failed");
    EXPECT_FALSE(root.exists(CFG));
    EXPECT_TRUE(logged("setCfgAdd() : addHostEntry() error\n"));

    root.write(CFG, "first public\n");
    EXPECT_EQ(set(REMOVE, "absent"), "commit-failed");
    EXPECT_TRUE(logged("setCfgRemove() : removeHostEntry() error\n"));

    // Another request holds the lock: refused at once.
    {
        FileLocker other(root.file(kTrapDestinationLock));
        ASSERT_TRUE(other.lock());
        EXPECT_EQ(set(ADD, "mgr"), "commit-failed");
        EXPECT_TRUE(
            logged("setCfgAdd() : FileLocker::lock(): unable to lock file " + root.file(kTrapDestinationLock) + "\n"));
    }
    EXPECT_EQ(root.read(CFG), "first public\n");
    EXPECT_EQ(set(ADD, "mgr"), "");
    EXPECT_EQ(root.read(CFG), "first public\nmgr public\n");

    // A lock file that is a link elsewhere is refused, and its target kept.
    root.write("/usr/qxserver/etc/victim", "keep");
    unlink(root.file(kTrapDestinationLock).c_str());
    ASSERT_EQ(symlink(root.file("/usr/qxserver/etc/victim").c_str(), root.file(kTrapDestinationLock).c_str()), 0);
    EXPECT_EQ(set(ADD, "other"), "commit-failed");
    EXPECT_EQ(root.read("/usr/qxserver/etc/victim"), "keep");
    EXPECT_EQ(root.read(CFG), "first public\nmgr public\n");
}

TEST_F(TrcAgent, Getters)
{
    std::string type;
    EXPECT_EQ(get(".1.3.6.1.4.1.47319.2.23.13.1.1.0"), "1");
    EXPECT_EQ(get(".1.3.6.1.4.1.47319.2.23.13.1.2.0"), "0");
    EXPECT_EQ(get(".1.3.6.1.4.1.47319.2.23.13.2.1.1.1.0"), "0");
    // Scalars answer only for instance 0.
    EXPECT_EQ(get(".1.3.6.1.4.1.47319.2.23.13.2.1.1.1.1"), "no answer");
    EXPECT_EQ(get(".1.3.6.1.4.1.47319.2.23.13.2.1.1.2.0", &type), "QX Tarvane Trap Configuration SNMP Agent");
    EXPECT_EQ(type, "string");
    // The add and remove objects store nothing; reading them gives an empty string whatever was
    // set.
    EXPECT_EQ(get(ADD), "");
    EXPECT_EQ(get(REMOVE), "");
    EXPECT_EQ(get(".1.3.6.1.4.1.47319.2.23.13.3.3.0"), "1");
    // No registry value: an empty version.
    EXPECT_EQ(get(".1.3.6.1.4.1.47319.2.23.13.2.1.1.3.0"), "");
}

TEST_F(TrcAgent, VersionComesFromTheRegistryCutAt36)
{
    const char key[] = "SOFTWARE\\Quenmark\\Porlavix=Version";
    // 43 characters long, so the cut at 36 keeps "4.2.1 build " and the first 24 digits.
    const std::string version = "4.2.1 build 0123456789012345678901234567890";
    // The size passed includes the terminator.
    ASSERT_EQ(SetRegData(key, version.c_str(), version.size() + 1), 0u);
    EXPECT_EQ(get(".1.3.6.1.4.1.47319.2.23.13.2.1.1.3.0"), version.substr(0, 36));
}

TEST_F(TrcAgent, DateIsTheProgramFilesModificationTime)
{
    // Without the program file there is no modification time, and the object gives no answer at
    // all.
    EXPECT_EQ(get(".1.3.6.1.4.1.47319.2.23.13.2.1.1.4.0"), "no answer");
    root.write(kTrcagtProgram, "program");
    // 29 February 2024, 13:45:07 local time. tm counts years from 1900 and months from 0, and
    // tm_isdst of -1 lets mktime work out daylight saving.
    struct tm t = {};
    t.tm_year = 124;
    t.tm_mon = 1;
    t.tm_mday = 29;
    t.tm_hour = 13;
    t.tm_min = 45;
    t.tm_sec = 7;
    t.tm_isdst = -1;
    struct utimbuf times = {mktime(&t), mktime(&t)};
    ASSERT_EQ(utime(root.file(kTrcagtProgram).c_str(), &times), 0);
    std::string type;
    std::string date = get(".1.3.6.1.4.1.47319.2.23.13.2.1.1.4.0", &type);
    EXPECT_EQ(type, "octet");
    // One byte per field: year since 1900 (0x7c is 124), month counted from 1 (tm_mon 1 becomes
    // 2), day 29, hour 13, minute 45, second 7, then a zero. The length is given because the
    // literal contains that zero.
    EXPECT_EQ(date, std::string("\x7c\x02\x1d\x0d\x2d\x07\x00", 7));
}

}   // namespace
