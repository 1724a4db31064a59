// The MIB-II compatibility agent's objects over a fixture root; host-name
// sets only inside a UTS namespace of the test's own.
#include "cptagt.h"

#include "agent.h"
#include "agenttable.h"
#include "objects.h"
#include "qxpaths.h"
#include "qxtest.h"
#include "registry.h"
#include "tableprobe.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Two header lines and three interfaces, so the valid rows are 1 to 3 and row 3 is eth1.
const char kThreeInterfaces[] =
    "Inter-|   Receive                                                |  Transmit\n"
    " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls\n"
    "    lo:  1000  10 0 0 0 0 0 0  1000  10 0 0 0 0 0 0\n"
    "  eth0: 52000 400 0 0 0 0 0 3 41000 300 0 0 0 0 0 0\n"
    "  eth1: 52000 400 0 0 0 0 0 3 41000 300 0 0 0 0 0 0\n";

// Ends in "=", so a test only has to append the name of the value.
const std::string KEY = "SYSTEM\\CurrentControlSet\\Services\\SNMP\\Parameters\\RFC1156Agent=";

// Gives each test a fresh fixture root with three interfaces and a freshly loaded table. The table
// is the global objects, shared by the whole test program, so it is cleared before loading and
// again afterwards; otherwise rows of one test would show up in the next.
class CompatibilityAgent : public ::testing::Test {
protected:
    void SetUp() override
    {
        root.file(kRegistryFile);
        root.file(kRegistryLock);
        root.write(kProcNetDev, kThreeInterfaces);
        objects.clear();
        ASSERT_TRUE(loadObjects(AgentRequest()));
    }
    void TearDown() override { objects.clear(); }

    std::string get(const std::string& oid) { return qxtest::tableGet(oid); }
    std::string next(const std::string& oid, std::string* value = nullptr) { return qxtest::tableNext(oid, value); }
    // Returns an empty string when the set succeeds, otherwise the SNMP error name.
    std::string set(const std::string& oid, const std::string& text) { return qxtest::tableSetText(oid, text); }

    std::string hostName()
    {
        // Zero filled and read with one byte less than its size, since gethostname need not
        // terminate a name that it cuts.
        char name[256] = {};
        gethostname(name, sizeof name - 1);
        return name;
    }

    qxtest::FixtureRoot root;
};

TEST_F(CompatibilityAgent, TablePassesTheChecksOfEveryAgentTable)
{
    qxtest::expectAgentTable(".1.3.6.1.2.1", loadObjects);
}

TEST_F(CompatibilityAgent, MissingRegistryValuesAnswerTheDefaults)
{
    EXPECT_EQ(get(".1.3.6.1.2.1.1.2.0"), ".1.3.6.1.4.1.311.1.1.3.1.2");
    EXPECT_EQ(get(".1.3.6.1.2.1.1.4.0"), "<Undefined>");
    EXPECT_EQ(get(".1.3.6.1.2.1.1.6.0"), "<Undefined>");
    EXPECT_EQ(get(".1.3.6.1.2.1.1.7.0"), "76");
}

TEST_F(CompatibilityAgent, RegistryValuesAndAShortServicesValue)
{
    // The length 21 is the 20 characters of the identifier and the terminating null.
    ASSERT_EQ(SetRegData((KEY + "sysObjectID").c_str(), ".1.3.6.1.4.1.47319.1", 21), 0u);
    // Two bytes instead of a full integer, low byte first: 0x48 + 0x01 * 256 = 72 + 256 = 328.
    const unsigned char services[2] = {0x48, 0x01};
    ASSERT_EQ(SetRegData((KEY + "sysServices").c_str(), services, sizeof services), 0u);
    EXPECT_EQ(get(".1.3.6.1.2.1.1.2.0"), ".1.3.6.1.4.1.47319.1");
    EXPECT_EQ(get(".1.3.6.1.2.1.1.7.0"), "328");
}

TEST_F(CompatibilityAgent, ContactAndLocationAreStoredAndRefusedWhenTheyCannotBe)
{
    EXPECT_EQ(set(".1.3.6.1.2.1.1.4.0", "Jane Doe"), "");
    EXPECT_EQ(set(".1.3.6.1.2.1.1.6.0", "Rack 4, Room 2"), "");
    EXPECT_EQ(get(".1.3.6.1.2.1.1.4.0"), "Jane Doe");
    EXPECT_EQ(get(".1.3.6.1.2.1.1.6.0"), "Rack 4, Room 2");
    for (const std::string& bad :
         {std::string("a\nb"), std::string("a\rb"), std::string("a\0b", 3), std::string(255, 'x')}) {
        EXPECT_EQ(set(".1.3.6.1.2.1.1.4.0", bad), SNMP_ERR_WRONG_VALUE) << qxtest::caseName(bad);
    }
    EXPECT_EQ(get(".1.3.6.1.2.1.1.4.0"), "Jane Doe");
    EXPECT_EQ(set(".1.3.6.1.2.1.1.4.0", ""), "");
    EXPECT_EQ(get(".1.3.6.1.2.1.1.4.0"), "");
}

TEST_F(CompatibilityAgent, InterfaceColumnsAnswerZeroForEveryInterface)
{
    std::string value;
    // Row 3 is the last of column 12, so the next object is row 1 of column 13.
    EXPECT_EQ(next(".1.3.6.1.2.1.2.2.1.12.3", &value), ".1.3.6.1.2.1.2.2.1.13.1");
    EXPECT_EQ(value, "0");
    EXPECT_EQ(get(".1.3.6.1.2.1.2.2.1.18.3"), "0");
    EXPECT_EQ(get(".1.3.6.1.2.1.2.2.1.18.4"), "<none>");
    // The interface is added without loading the table again, so the row count has to be taken
    // from the file at the time of the request. The new line has no line feed at its end and must
    // count all the same.
    root.write(kProcNetDev, std::string(kThreeInterfaces) + "  eth2: 1 1 0 0 0 0 0 0 1 1 0 0 0 0 0 0");
    EXPECT_EQ(get(".1.3.6.1.2.1.2.2.1.18.4"), "0");
}

// One rewrite of the network file; the text in what also names the test case.
struct NetworkCase {
    const char* what;
    const char* before;
    const char* after;
};

// All cases set the name "new". The last two cover the ends of the range: a final line without a
// line feed and with blanks around the key, which is still recognised and replaced, and a file
// with no lines at all.
const NetworkCase networkCases[] = {
    {"replaces the assignment", "NETWORKING=yes\nHOSTNAME=old\n", "NETWORKING=yes\nHOSTNAME=\"new\"\n"},
    {"keeps a comment that mentions it", "# HOSTNAME is set by qxcptagt\nHOSTNAME=old\n",
     "# HOSTNAME is set by qxcptagt\nHOSTNAME=\"new\"\n"},
    {"keeps the DHCP host name", "NETWORKING=yes\nDHCP_HOSTNAME=pool7\nHOSTNAME=old\n",
     "NETWORKING=yes\nDHCP_HOSTNAME=pool7\nHOSTNAME=\"new\"\n"},
    {"appends one when none exists", "NETWORKING=yes\nDHCP_HOSTNAME=pool7\n",
     "NETWORKING=yes\nDHCP_HOSTNAME=pool7\nHOSTNAME=\"new\"\n"},
    {"ends an unterminated last line", "NETWORKING=yes\n  HOSTNAME = old", "NETWORKING=yes\nHOSTNAME=\"new\"\n"},
    {"empty file", "", "HOSTNAME=\"new\"\n"},
};

class NetworkFile : public ::testing::TestWithParam<NetworkCase> {};

TEST_P(NetworkFile, HostNameLine)
{
    EXPECT_EQ(withHostName(GetParam().before, "new"), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(Rewrites, NetworkFile, ::testing::ValuesIn(networkCases), qxtest::NameByWhat());

// A successful rename, checked in the kernel, in both files and in the file mode.
TEST_F(CompatibilityAgent, SysNameRenamesTheHostAfterItsFiles)
{
    // Must come before the first sethostname, which would otherwise rename the machine that runs
    // the tests.
    QX_REQUIRE(qxtest::enterPrivateUts(), "no private UTS namespace");
    ASSERT_EQ(sethostname("oldname", 7), 0);
    root.write(kNetworkFile, "NETWORKING=yes\nDHCP_HOSTNAME=pool7\nHOSTNAME=oldname\n");
    // An unusual mode, so that a rewrite that creates the file with default permissions is noticed
    // below.
    ASSERT_EQ(chmod(root.file(kNetworkFile).c_str(), 0600), 0);

    EXPECT_EQ(set(".1.3.6.1.2.1.1.5.0", "web-01.example"), "");
    EXPECT_EQ(hostName(), "web-01.example");
    EXPECT_EQ(get(".1.3.6.1.2.1.1.5.0"), "web-01.example");
    EXPECT_EQ(root.read(kNetworkFile), "NETWORKING=yes\nDHCP_HOSTNAME=pool7\nHOSTNAME=\"web-01.example\"\n");
    EXPECT_EQ(root.read(kHostnameFile), "web-01.example\n");
    struct stat st;
    ASSERT_EQ(stat(root.file(kNetworkFile).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // The current name again: nothing is done, not even a read of the files.
    ASSERT_EQ(unlink(root.file(kNetworkFile).c_str()), 0);
    EXPECT_EQ(set(".1.3.6.1.2.1.1.5.0", "web-01.example"), "");
    EXPECT_FALSE(root.exists(kNetworkFile));
}

TEST_F(CompatibilityAgent, InvalidNamesAreWrongValuesAndChangeNothing)
{
    QX_REQUIRE(qxtest::enterPrivateUts(), "no private UTS namespace");
    ASSERT_EQ(sethostname("oldname", 7), 0);
    const std::string network = "NETWORKING=yes\nHOSTNAME=oldname\n";
    root.write(kNetworkFile, network);
    // The 65 letters are one more than the 64 allowed; the others fail on a blank, a slash,
    // emptiness and a semicolon.
    for (const std::string& bad : {std::string("two words"), std::string("a/b"), std::string(""),
                                   std::string("x;reboot"), std::string(65, 'a')}) {
        EXPECT_EQ(set(".1.3.6.1.2.1.1.5.0", bad), SNMP_ERR_WRONG_VALUE) << qxtest::caseName(bad);
    }
    EXPECT_EQ(hostName(), "oldname");
    EXPECT_EQ(root.read(kNetworkFile), network);
    // The file did not exist before, so its absence shows that the third step of the rename was
    // not reached either.
    EXPECT_FALSE(root.exists(kHostnameFile));
}

TEST_F(CompatibilityAgent, AFailedRewriteLeavesTheHostNameAlone)
{
    QX_REQUIRE(qxtest::enterPrivateUts(), "no private UTS namespace");
    ASSERT_EQ(sethostname("oldname", 7), 0);
    // No network file and a host name file that cannot be replaced, then a
    // network file that cannot be replaced.
    root.write(kEtcHostnameFile, "oldname\n");
    ASSERT_EQ(mkdir(root.file(std::string(kEtcHostnameFile) + ".tmp").c_str(), 0755), 0);
    EXPECT_EQ(set(".1.3.6.1.2.1.1.5.0", "newname"), SNMP_ERR_COMMIT_FAILED);
    EXPECT_EQ(hostName(), "oldname");
    EXPECT_EQ(root.read(kEtcHostnameFile), "oldname\n");
    const std::string network = "HOSTNAME=oldname\n";
    root.write(kNetworkFile, network);
    ASSERT_EQ(mkdir(root.file(std::string(kNetworkFile) + ".tmp").c_str(), 0755), 0);
    EXPECT_EQ(set(".1.3.6.1.2.1.1.5.0", "newname"), SNMP_ERR_COMMIT_FAILED);
    EXPECT_EQ(hostName(), "oldname");
    EXPECT_EQ(root.read(kNetworkFile), network);
    // The host name file cannot be written: the network file comes back too.
    ASSERT_EQ(rmdir(root.file(std::string(kNetworkFile) + ".tmp").c_str()), 0);
    ASSERT_EQ(mkdir(root.file(std::string(kHostnameFile) + ".tmp").c_str(), 0755), 0);
    EXPECT_EQ(set(".1.3.6.1.2.1.1.5.0", "newname"), SNMP_ERR_COMMIT_FAILED);
    EXPECT_EQ(hostName(), "oldname");
    EXPECT_EQ(root.read(kNetworkFile), network);
}

// A Debian host has no network file: the name goes into /etc/hostname, whose
// mode stays, or which is made when missing; no file of another layout is
// created.
TEST_F(CompatibilityAgent, WithoutANetworkFileTheNameGoesToEtcHostname)
{
    QX_REQUIRE(qxtest::enterPrivateUts(), "no private UTS namespace");
    struct Case {
        const char* what;
        const char* before;   // nullptr: no /etc/hostname
        mode_t mode;
        mode_t modeAfter;
    };
    const Case cases[] = {
        {"existing file", "oldname\n", 0640, 0640},
        {"file without line feed", "oldname", 0644, 0644},
        {"no file yet", nullptr, 0, 0644},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(sethostname("oldname", 7), 0);
        qxtest::makeDirs(root.path() + "/etc");
        unlink(root.file(kEtcHostnameFile).c_str());
        if (c.before != nullptr) {
            root.write(kEtcHostnameFile, c.before);
            ASSERT_EQ(chmod(root.file(kEtcHostnameFile).c_str(), c.mode), 0);
        }
        EXPECT_EQ(set(".1.3.6.1.2.1.1.5.0", "web-02.example"), "");
        EXPECT_EQ(hostName(), "web-02.example");
        EXPECT_EQ(root.read(kEtcHostnameFile), "web-02.example\n");
        struct stat st;
        ASSERT_EQ(stat(root.file(kEtcHostnameFile).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.modeAfter);
        EXPECT_FALSE(root.exists(kNetworkFile));
        EXPECT_FALSE(root.exists(kHostnameFile));
    }
}

}   // namespace
