// The trap receiver as it runs, inside a private network namespace where it
// binds the trap port 162 without real root and beside nothing else: the
// real snmptrap sends to it, and its records travel on through the event
// trap daemon to a private snmptrapd.
#include "qxevtapi.h"
#include "qxpaths.h"
#include "qxtest.h"
#include "receiver.h"
#include "snmp_peer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <set>
#include <net/if.h>
#include <netdb.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The leading dot marks the name as absolute for net-snmp's tools. MAPPING's section spells the
// same enterprise without the dot and adds the trap's number, 7.
const char ENT[] = ".1.3.6.1.4.1.47319.2.23";
const char NETNS_MARK[] = "QXLERSVC_IN_NETNS";

// Tells the two copies of a test apart. Only the exact value "1" counts, the one
// runInPrivateNetwork sets for its child; without the mark the inner copy would call unshare
// again, and so on without end.
bool insideNamespace()
{
    const char* v = getenv(NETNS_MARK);
    return v != nullptr && strcmp(v, "1") == 0;
}

// Runs the current test again under "unshare -rn"; the copy inside does the work.
void runInPrivateNetwork()
{
    QX_REQUIRE(access("/usr/bin/unshare", X_OK) == 0, "unshare (util-linux) is not installed");
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Option -n gives a new network namespace and -r maps the caller to root inside it, which is
    // what lets qxlersvc bind port 162. The filter holds this one test's full name, so the copy
    // runs nothing else.
    qxharness::ProcessResult r = qxharness::runProcess(
        {"/usr/bin/unshare", "-rn", QXLERSVC_E2E_TESTS, "--gtest_filter=" + name}, {{NETNS_MARK, "1"}}, 90000);
    // A non-zero status can come from unshare itself, where the kernel forbids the namespace, or
    // from a failing test. The text on standard error tells the two apart.
    bool unshareFailed = r.status != 0 && r.err.find("unshare failed") != std::string::npos;
    QX_REQUIRE(!unshareFailed, "no private network namespace here: " + r.err);
    // A skipped googletest run also exits with 0, so the skip has to be read from the output.
    // Otherwise the outer copy would report a pass for a test that did no work.
    if (r.status == 0 && r.out.find("[  SKIPPED ]") != std::string::npos)
        GTEST_SKIP() << r.out;
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

// A macro, since the return has to leave the test body itself. It belongs before startReceiver:
// everything after it runs only in the copy inside the namespace.
#define IN_PRIVATE_NETWORK()                                                                                           \
    do {                                                                                                               \
        if (!insideNamespace()) {                                                                                      \
            runInPrivateNetwork();                                                                                     \
            return;                                                                                                    \
        }                                                                                                              \
    } while (0)

bool loopbackUp()
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    struct ifreq ifr;
    memset(&ifr, 0, sizeof ifr);
    strcpy(ifr.ifr_name, "lo");
    bool ok = ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    // IFF_UP is added to the flags just read, so the others keep their values. If that read
    // failed, ok is already false and the set call is not made.
    ifr.ifr_flags |= IFF_UP;
    ok = ok && ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    close(fd);
    return ok;
}

// Asks ss for listening UDP sockets, with numeric ports and their owning processes. The space
// after ":162" keeps a port such as 1620 from matching.
bool trapPortBound()
{
    qxharness::ProcessResult r = qxharness::runProcess({"/usr/bin/ss", "-Hulnp"}, {}, 5000);
    return r.out.find(":162 ") != std::string::npos && r.out.find("qxlersvc") != std::string::npos;
}

int eventCount()
{
    // Starts at -1 so that a call that leaves n alone is not mistaken for an empty log: -1 fails a
    // comparison with 0 and stays below the counts waited for.
    int n = -1;
    QXEL_GetNumberOfEvents(&n);
    return n;
}

// Polls every 20 ms and returns as soon as at least n records are in, so true does not rule out
// extra ones. Tests that need an exact count pause and read eventCount again. The steady clock
// keeps the limit independent of changes to the system time.
bool waitForEvents(int n, int timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (eventCount() < n) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Runs the real qxlersvc program as a child process on a private file tree. A test enters the
// namespace, calls startReceiver with its mapping, sends traps and then reads the event log in its
// own process.
class TrapReceiver : public ::testing::Test {
protected:
    // Writes the mapping before the program starts and returns only once the port is bound. UDP
    // gives the sender no sign of a lost datagram, so a trap sent earlier would vanish and the
    // test would fail later for no visible reason.
    void startReceiver(const std::string& mapping)
    {
        QX_REQUIRE_SNMPTRAPD();
        ASSERT_TRUE(loopbackUp());
        root.write(kTrapMapFile, mapping);
        ASSERT_TRUE(receiver.start(QXLERSVC_PROGRAM, {}, output()));
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!trapPortBound()) {
            // Checked on each turn, so that a receiver that exits during start-up fails the test
            // at once, with its output, and not after the full 5 seconds.
            ASSERT_TRUE(receiver.running()) << root.read("/receiver.out");
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "qxlersvc never bound udp:162";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // The real snmptrap, SNMPv1, to the trap port of this namespace.
    int sendTrap(const std::string& community, const std::vector<std::string>& vars)
    {
        // After the destination come the enterprise, the agent address, generic type 6 (enterprise
        // specific), specific type 7 and an uptime of 0. The variables follow as triples of name,
        // type letter and value.
        std::vector<std::string> argv = {kSnmptrapProgram, "-v", "1", "-c", community, "127.0.0.1:162", ENT,
                                         "127.0.0.1",      "6",  "7", "0"};
        argv.insert(argv.end(), vars.begin(), vars.end());
        // The library's persistent and configuration directories are moved below the fixture root,
        // so the host's own net-snmp settings do not change what is sent.
        qxharness::ProcessResult r = qxharness::runProcess(argv,
                                                           {{"MIBS", ""},
                                                            {"SNMP_PERSISTENT_DIR", root.path() + "/persist"},
                                                            {"SNMPCONFPATH", root.path() + "/clientconf"}},
                                                           10000);
        // SNMPv1 traps are not acknowledged: status 0 says that the trap was sent, not that it was
        // accepted. A trap with a refused community gives 0 too.
        EXPECT_EQ(r.status, 0) << r.err;
        return r.status;
    }

    std::string output() const { return root.path() + "/receiver.out"; }

    // Members are destroyed in reverse order, so receiver goes before the file tree it was started
    // on.
    qxtest::FixtureRoot root;
    qxtest::ForegroundProgram receiver;
};

// The v numbers count differently by key: in EventData2, v1 is the trap's third variable, while in
// AdditionalInfo it is the first. With third and fourth variables 2 and 5, "v1:4,v2:4" packs to
// 0x25, and "v1,v3" gives the first variable's text, "!" and "2".
const char MAPPING[] = "[qxlersvc]\n"
                       "Communities=public\n"
                       "\n"
                       "[1.3.6.1.4.1.47319.2.23.7]\n"
                       "RecordType=2\nSELVersion=4\nGeneratorId=32\nGeneratorLun=0\nSensorType=210\nSensorNumber=5\n"
                       "EventTrigger=7\nEventData1=1\nEventData2=v1:4,v2:4\nEventData3=16\nAdditionalInfo=v1,v3\n";

TEST_F(TrapReceiver, ARealTrapBecomesExactlyOneRecordAndAForeignCommunityNone)
{
    IN_PRIVATE_NETWORK();
    startReceiver(MAPPING);
    // The last name, ENT.1.4, is cut back to ENT, and the second value ends in 7. Together they
    // form the key of MAPPING's section.
    const std::vector<std::string> vars = {
        std::string(ENT) + ".1.1", "s", "disk 0", std::string(ENT) + ".1.2", "o", std::string(ENT) + ".0.7",
        std::string(ENT) + ".1.3", "i", "2",      std::string(ENT) + ".1.4", "i", "5"};
    uint32_t before = static_cast<uint32_t>(time(nullptr));
    // Traps are handled in order: once the second one is in, the first was refused.
    ASSERT_EQ(sendTrap("private", vars), 0);
    ASSERT_EQ(sendTrap("public", vars), 0);
    ASSERT_TRUE(waitForEvents(1, 5000)) << root.read("/receiver.out");
    // Read once the record is in, so the two readings bracket its timestamp. All three are whole
    // seconds and may be equal, hence the inclusive comparisons.
    uint32_t after = static_cast<uint32_t>(time(nullptr));
    // Leaves time for a wrong second record to show up, which waitForEvents alone would not
    // notice.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(eventCount(), 1);

    EvtStruct e;
    ASSERT_EQ(QXEL_ReadEventLogEntry(0, &e), 0);
    const Sel& s = e.selEntry;
    uint16_t id = s.recordId;   // copies: the record's fields are packed
    uint32_t stamp = s.timestamp;
    EXPECT_NE(id, 0);
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
    // The nine bytes after the record id (2), the type (1) and the timestamp (4), hence the offset
    // of 7. Id and timestamp differ from run to run and are checked separately above.
    const unsigned char rest[9] = {32, 0, 4, 210, 5, 7, 1, 0x25, 16};
    EXPECT_EQ(s.recordType, 2);
    EXPECT_EQ(memcmp(reinterpret_cast<const unsigned char*>(&s) + 7, rest, sizeof rest), 0);
    EXPECT_STREQ(e.szAddString, "disk 0!2");

    EXPECT_EQ(receiver.stop(), 0);
    EXPECT_EQ(root.read("/receiver.out"), "");   // nothing on standard output or error
}

TEST_F(TrapReceiver, AReceivedTrapIsForwardedByTheEventTrapDaemon)
{
    IN_PRIVATE_NETWORK();
    // Here EventData2 takes the third variable whole, 91, EventData3 the fourth, 85, and the text
    // is the first, "/data". These three values must come out again in the forwarded trap.
    startReceiver("[1.3.6.1.4.1.47319.2.23.7]\n"
                  "RecordType=2\nSELVersion=3\nGeneratorId=32\nGeneratorLun=0\nSensorType=210\nSensorNumber=1\n"
                  "EventTrigger=7\nEventData1=1\nEventData2=v1\nEventData3=v2\nAdditionalInfo=v1\n");
    qxharness::PrivateSnmptrapd trapd;
    ASSERT_TRUE(trapd.start()) << trapd.error();
    root.write(kEventSpecFile, qxtest::readFile(QX_EVTSPEC_SOURCE));
    // The port is known only after trapd has started, so this file is written here, still ahead of
    // the forwarder's start.
    root.write(kTrapDestinationFile, "127.0.0.1:" + std::to_string(trapd.port()) + " public\n");
    // symlink does not create parent directories. The link puts the real snmptrap at its usual
    // path below the fixture root.
    qxtest::makeDirs(root.path() + "/usr/bin");
    ASSERT_EQ(symlink(kSnmptrapProgram, (root.path() + kSnmptrapProgram).c_str()), 0);
    ASSERT_EQ(sendTrap("public", {std::string(ENT) + ".1.1", "s", "/data", std::string(ENT) + ".1.2", "o",
                                  std::string(ENT) + ".0.7", std::string(ENT) + ".1.3", "i", "91",
                                  std::string(ENT) + ".1.4", "i", "85"}),
              0);
    ASSERT_TRUE(waitForEvents(1, 5000)) << root.read("/receiver.out");
    // Started once the record is in: an idle event trap daemon sleeps 30 seconds.
    qxtest::ForegroundProgram forwarder;
    ASSERT_TRUE(forwarder.start(QXEVTTRAPD_PROGRAM, {}, root.path() + "/evttrapd.out", trapd.clientEnvironment()));
    std::string line;
    // The space after the number keeps a longer one, such as 10821, from matching.
    ASSERT_TRUE(trapd.waitForTrap("specific=.1082 ", 10000, &line))
        << trapd.logText() << root.read("/receiver.out") << root.read("/evttrapd.out");
    // rfind from position 0 is a prefix test. The enterprise ends in .9 and the specific number is
    // 1082, not the 7 that was sent: this is a trap made from the record, not the received one
    // passed on.
    EXPECT_EQ(line.rfind("V1TRAP enterprise=.1.3.6.1.4.1.47319.2.23.9 ", 0), 0u) << line;
    EXPECT_NE(line.find("STRING: \"/data\""), std::string::npos) << line;
    EXPECT_NE(line.find("INTEGER: 91"), std::string::npos) << line;
    EXPECT_NE(line.find("INTEGER: 85"), std::string::npos) << line;
    EXPECT_EQ(forwarder.stop(), 0);
    EXPECT_EQ(receiver.stop(), 0);
}

// n SNMPv1 traps sent back to back from one socket, as fast as the library
// encodes them; the first variable of trap i is "trap i". False when the
// library refuses one.
bool sendBurst(int n)
{
    // The library is set up in the test's own process here; the receiver is a separate process
    // with its own set-up.
    InitTrapLibrary();
    netsnmp_session s;
    snmp_sess_init(&s);
    s.version = SNMP_VERSION_1;
    char peer[] = "udp:127.0.0.1:162";
    s.peername = peer;
    char community[] = "public";
    s.community = reinterpret_cast<u_char*>(community);
    s.community_len = strlen(community);
    netsnmp_session* session = snmp_open(&s);
    if (session == nullptr)
        return false;
    const oid enterprise[] = {1, 3, 6, 1, 4, 1, 47319, 2, 23};
    // The library counts names in arcs, not in bytes.
    const size_t entLen = sizeof enterprise / sizeof enterprise[0];
    auto name = [&](oid a, oid b) {
        std::vector<oid> v(enterprise, enterprise + entLen);
        v.push_back(a);
        v.push_back(b);
        return v;
    };
    const std::vector<oid> n1 = name(1, 1), n2 = name(1, 2), n3 = name(1, 3), n4 = name(1, 4);
    // The value of the second variable, ENT.0.7: its last arc is the 7 that selects MAPPING's
    // section.
    std::vector<oid> type(enterprise, enterprise + entLen);
    type.push_back(0);
    type.push_back(7);
    bool ok = true;
    for (int i = 0; i < n && ok; ++i) {
        netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_TRAP);
        // snmp_free_pdu frees the enterprise, so it has to be a heap copy and not the local array.
        pdu->enterprise = snmp_duplicate_objid(enterprise, entLen);
        pdu->enterprise_length = entLen;
        const unsigned char loopback[4] = {127, 0, 0, 1};
        memcpy(pdu->agent_addr, loopback, sizeof loopback);
        pdu->trap_type = SNMP_TRAP_ENTERPRISESPECIFIC;
        pdu->specific_type = 7;
        pdu->time = 0;
        std::string text = "trap " + std::to_string(i);
        long two = 2, five = 5;
        snmp_pdu_add_variable(pdu, n1.data(), n1.size(), ASN_OCTET_STR, text.data(), text.size());
        // An object id given as a value is measured in bytes, while the name before it is measured
        // in arcs.
        snmp_pdu_add_variable(pdu, n2.data(), n2.size(), ASN_OBJECT_ID, type.data(), type.size() * sizeof(oid));
        snmp_pdu_add_variable(pdu, n3.data(), n3.size(), ASN_INTEGER, &two, sizeof two);
        snmp_pdu_add_variable(pdu, n4.data(), n4.size(), ASN_INTEGER, &five, sizeof five);
        // A successful snmp_send takes the PDU over and frees it. When it returns 0 the PDU still
        // belongs to the caller, so it is freed only on this path.
        if (snmp_send(session, pdu) == 0) {
            snmp_free_pdu(pdu);
            ok = false;
        }
    }
    snmp_close(session);
    return ok;
}

TEST_F(TrapReceiver, ABurstOfTrapsFromOneSenderIsRecordedWhole)
{
    IN_PRIVATE_NETWORK();
    startReceiver(MAPPING);
    // The log must start empty, since the checks below take the total count for the number of
    // traps recorded.
    ASSERT_EQ(eventCount(), 0);
    const int burst = 500;
    ASSERT_TRUE(sendBurst(burst));
    EXPECT_TRUE(waitForEvents(burst, 60000)) << eventCount() << " of " << burst << " recorded\n"
                                             << root.read("/receiver.out");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(eventCount(), burst);
    // With exactly 500 rows, finding all 500 different texts means that none was lost and none
    // recorded twice. The set also leaves the order of the rows open.
    std::set<std::string> texts;
    for (int row = 0; row < burst; ++row) {
        EvtStruct e;
        ASSERT_EQ(QXEL_ReadEventLogEntry(row, &e), 0);
        texts.insert(e.szAddString);
    }
    for (int i = 0; i < burst; ++i)
        EXPECT_EQ(texts.count("trap " + std::to_string(i) + "!2"), 1u) << i;
    EXPECT_EQ(receiver.stop(), 0);
}

}   // namespace
