// A trap sent through the real snmptrap to a private snmptrapd: what the
// receiver decodes is what the daemons meant to send.
#include "trapsend.h"
#include "trapvar.h"

#include "qxpaths.h"
#include "qxtest.h"
#include "snmp_peer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char ENTERPRISE[] = ".1.3.6.1.4.1.47319.2.23";

// The leading space in the search keeps a name from matching the tail of a longer one, and the 2
// added to its length skips that space and the equals sign. For "uptime" the number starts 8
// characters after the match. strtoul stops at the first character that is no digit. A missing
// field gives 0, just like a field that holds 0.
unsigned long field(const std::string& line, const std::string& name)
{
    size_t at = line.find(" " + name + "=");
    if (at == std::string::npos)
        return 0;
    return strtoul(line.c_str() + at + name.size() + 2, nullptr, 10);
}

TEST(TrapPeer, SnmptrapdSeesEnterpriseSpecificVariablesAndUptime)
{
    QX_REQUIRE_SNMPTRAPD();
    qxtest::FixtureRoot root;
    qxtest::makeDirs(root.path() + "/usr/bin");
    // The link sits at the program's path below the fixture root and points to the same absolute
    // path outside it, so a lookup under the root ends at the real program.
    ASSERT_EQ(symlink(kSnmptrapProgram, (root.path() + kSnmptrapProgram).c_str()), 0);

    qxharness::PrivateSnmptrapd trapd;
    ASSERT_TRUE(trapd.start()) << trapd.error();
    // The environment belongs to the whole process, so these variables go in before the send and
    // come out again at the end of the test.
    for (const auto& kv : trapd.clientEnvironment())
        setenv(kv.first.c_str(), kv.second.c_str(), 1);

    // The receiver has to be running first, because its port goes into the destination line.
    root.write(kTrapDestinationFile, "# private receiver\n127.0.0.1:" + std::to_string(trapd.port()) + " public\n");
    parse_trap_notification_file();
    ASSERT_EQ(notifies.size(), 1u);

    // The text has 60 characters and is padded to 150, well past the 98 expected below. What
    // arrives is therefore the sentence and 38 of the 90 padding letters.
    std::string message = "Adapter 0 current absolute value is 12 when threshold is 10 ";
    while (message.size() < 150)
        message += "x";
    std::vector<CAttrValue> vars(7);
    vars[0].setType(ASN_TAG_INTEGER);
    vars[0].setInt32(21);
    vars[1].setType(ASN_TAG_OCTET_STRING);
    vars[1].setStr(static_cast<int>(message.size()), reinterpret_cast<const unsigned char*>(message.data()));
    vars[2].setType(ASN_TAG_TIMETICKS);
    // This value and the two below it lie above 2147483647, so a signed 32-bit reading anywhere on
    // the way would show up as a negative number.
    vars[2].setInt32(3000000000L);
    vars[3].setType(ASN_TAG_IPADDRESS);
    const unsigned char quad[4] = {192, 0, 2, 7};
    uint32_t addr;
    // Copying the four bytes keeps them in address order in memory, whatever the byte order of the
    // machine.
    memcpy(&addr, quad, 4);
    vars[3].setInt32(addr);
    const unsigned long arcs[] = {1, 3, 6, 1, 4, 1, 47319, 5};
    vars[4].setType(ASN_TAG_OBJECT_ID);
    // The length is in bytes, not arcs.
    vars[4].setStr(sizeof arcs, reinterpret_cast<const unsigned char*>(arcs));
    vars[5].setType(ASN_TAG_COUNTER);
    vars[5].setInt32(4294967295L);
    vars[6].setType(ASN_TAG_GAUGE);
    vars[6].setInt32(4000000000L);

    uint32_t before = uptime();
    qxtest::LogCapture capture;
    send_trap(ENTERPRISE, ENTERPRISE, 6, 16386, 7, vars.data());
    uint32_t after = uptime();
    // The streamed text is evaluated only when the check fails, so index 0 is not touched while
    // the list is empty.
    EXPECT_TRUE(capture.lines().empty()) << capture.lines()[0].second;

    std::string line;
    ASSERT_TRUE(trapd.waitForTrap("specific=.16386", 5000, &line)) << trapd.logText();
    EXPECT_NE(line.find("V1TRAP enterprise=.1.3.6.1.4.1.47319.2.23 agent=127.0.0.1 generic=6 specific=.16386 "),
              std::string::npos)
        << line;
    unsigned long stamp = field(line, "uptime");
    // Both differences are taken modulo 2^32, so the check holds across a wrap: with before
    // 4294967290, stamp 4 and after 10 it compares 10 with 16.
    EXPECT_LE(static_cast<uint32_t>(stamp - before), static_cast<uint32_t>(after - before)) << line;

    const std::string id = ".1.3.6.1.4.1.47319.2.23 = ";
    const std::vector<std::string> expected = {
        "vars:" + id + "INTEGER: 21| ",     id + "STRING: \"" + message.substr(0, 98) + "\"| ",
        id + "Timeticks: (3000000000) ",    id + "IpAddress: 192.0.2.7| ",
        id + "OID: .1.3.6.1.4.1.47319.5| ", id + "Counter32: 4294967295| ",
        id + "Gauge32: 4000000000",
    };
    // All seven variables carry the same identifier, so only their order tells them apart. Each
    // search starts behind the previous match, and a part that is not found leaves the start where
    // it was, so the later parts are still checked.
    size_t from = 0;
    for (const std::string& part : expected) {
        size_t at = line.find(part, from);
        EXPECT_NE(at, std::string::npos) << part << "\n in " << line;
        if (at != std::string::npos)
            from = at + part.size();
    }
    for (const auto& kv : trapd.clientEnvironment())
        unsetenv(kv.first.c_str());
}

// Every trap names this host by the address it sends from toward that
// destination, so a manager can tell the servers apart, and a host name no
// resolver knows (a manager may set one) stops nothing.
TEST(TrapPeer, EachTrapCarriesTheSourceAddressTowardItsDestination)
{
    QX_REQUIRE_SNMPTRAPD();
    // Both namespaces must be entered before the host name is changed, or the change would reach
    // the real machine.
    QX_REQUIRE(qxtest::enterPrivateUts(), "no private UTS namespace");
    QX_REQUIRE(qxtest::enterPrivateNetwork({"127.0.0.2"}), "no private network namespace");
    const char unknownName[] = "qx-name-nobody-resolves";
    ASSERT_EQ(sethostname(unknownName, strlen(unknownName)), 0);
    // The agent address could otherwise come from the host name, and the test would prove nothing
    // about the source address.
    ASSERT_FALSE(qxtest::hostNameResolves());

    qxtest::FixtureRoot root;
    qxtest::makeDirs(root.path() + "/usr/bin");
    ASSERT_EQ(symlink(kSnmptrapProgram, (root.path() + kSnmptrapProgram).c_str()), 0);
    const char* addresses[] = {"127.0.0.1", "127.0.0.2"};
    qxharness::PrivateSnmptrapd trapd[2];
    std::string destinations;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(trapd[i].start(qxharness::Environment(), addresses[i])) << trapd[i].error();
        destinations += std::string(addresses[i]) + ":" + std::to_string(trapd[i].port()) + " public\n";
    }
    for (const auto& kv : trapd[0].clientEnvironment())
        setenv(kv.first.c_str(), kv.second.c_str(), 1);
    root.write(kTrapDestinationFile, destinations);
    parse_trap_notification_file();
    ASSERT_EQ(notifies.size(), 2u);

    CAttrValue code;
    code.setType(ASN_TAG_INTEGER);
    code.setInt32(21);
    qxtest::LogCapture capture;
    send_trap(ENTERPRISE, ENTERPRISE, 6, 16387, 1, &code);
    EXPECT_TRUE(capture.lines().empty()) << capture.lines()[0].second;
    for (int i = 0; i < 2; ++i) {
        std::string line;
        ASSERT_TRUE(trapd[i].waitForTrap("specific=.16387", 5000, &line)) << trapd[i].logText();
        EXPECT_NE(line.find(std::string(" agent=") + addresses[i] + " "), std::string::npos) << line;
    }
    for (const auto& kv : trapd[0].clientEnvironment())
        unsetenv(kv.first.c_str());
}

}   // namespace
