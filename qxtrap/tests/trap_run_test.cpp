// The trap sender with a stand-in snmptrap in the fixture root: the exact
// argument vector of a trap, the walk over the destinations, and the wait
// for the child.
#include "trapsend.h"
#include "trapvar.h"

#include "clock.h"
#include "qxpaths.h"
#include "qxtest.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>

namespace {

const char ENTERPRISE[] = ".1.3.6.1.4.1.47319.2.23";

// ------------------------------------------------------- the command itself

// A stand-in snmptrap that records its arguments, one per NUL-terminated
// record, in $QX_ROOT/trap.N, and fails for the host "unreachable.invalid".
class TrapStandIn : public ::testing::Test {
protected:
    // Each test runs on a new fixture object with its own root, so the run numbers start at 0
    // again.
    void SetUp() override { qxtest::installSnmptrapRecorder(root); }

    // Index 0 is the first word after the program name, so the destination is at 5, the agent at 7
    // and the variables start at 11, three words each.
    std::vector<std::string> recorded(int n) { return qxtest::recordedSnmptrap(root, n); }

    int runs() { return qxtest::recordedSnmptrapRuns(root); }

    qxtest::FixtureRoot root;
    qxtest::LogCapture capture;
};

// One integer and one text, the smallest list that covers both a number and a string operand.
// Callers pass temporaries and use the values afterwards, so the tests count on the values not
// pointing into the text.
std::vector<CAttrValue> nicVariables(const std::string& text)
{
    std::vector<CAttrValue> vars(2);
    vars[0].setType(ASN_TAG_INTEGER);
    vars[0].setInt32(21);
    vars[1].setType(ASN_TAG_OCTET_STRING);
    vars[1].setStr(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()));
    return vars;
}

TEST_F(TrapStandIn, NicTrapArgumentVector)
{
    std::vector<CAttrValue> vars = nicVariables("Adapter 0 current absolute value is 12 when threshold is 10");
    ASSERT_TRUE(run_snmptrap("mgr.example", "public", ENTERPRISE, ENTERPRISE, 6, 16386, 2, vars.data()));
    std::vector<std::string> args = recorded(0);
    // Ten fixed words, the time stamp and three words for each of the two variables: 10 + 1 + 6 =
    // 17.
    ASSERT_EQ(args.size(), 17u);   // argv[0] is the 18th
    // No route toward mgr.example: the agent is the host name's address.
    const std::vector<std::string> fixed = {
        "-v", "1", "-c", "public", "--", "mgr.example", ENTERPRISE, qxtest::hostNameAddress(), "6", "16386"};
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 10), fixed);
    char* end = nullptr;
    unsigned long stamp = strtoul(args[10].c_str(), &end, 10);
    // The end pointer shows that the whole word was digits, with no sign or unit behind them.
    EXPECT_EQ(*end, '\0');
    EXPECT_LE(stamp, 4294967295UL);
    const std::vector<std::string> variables = {
        ENTERPRISE, "i", "21", ENTERPRISE, "s", "Adapter 0 current absolute value is 12 when threshold is 10"};
    EXPECT_EQ(std::vector<std::string>(args.begin() + 11, args.end()), variables);

    std::vector<std::string> built =
        buildSnmptrapArgs("h", "c", ENTERPRISE, ENTERPRISE, 6, 1, 2, vars.data(), "agent", 5);
    EXPECT_EQ(built.size(), 18u);
    EXPECT_EQ(built[0], "/usr/bin/snmptrap");
}

// The agent address is the source toward the destination; only without one
// does the host name count, and a host name that resolves to nothing still
// lets the trap go.
TEST_F(TrapStandIn, AgentAddressIsTheSourceTowardTheDestination)
{
    QX_REQUIRE(qxtest::enterPrivateUts(), "no private UTS namespace");
    QX_REQUIRE(qxtest::enterPrivateNetwork({"127.0.0.2"}), "no private network namespace");
    struct Case {
        const char* hostName;
        const char* destination;
        const char* agent;
    };
    // The first two rows have a source address but no usable host name. The third has both, and
    // the source wins. The next two have no source, so the host name's address steps in; a dotted
    // quad as host name resolves without any name service. The last has neither, and the agent is
    // an empty word.
    const Case cases[] = {
        {"qx-name-nobody-resolves", "127.0.0.1", "127.0.0.1"},
        {"qx-name-nobody-resolves", "127.0.0.2:1162", "127.0.0.2"},
        {"127.0.0.3", "127.0.0.2", "127.0.0.2"},
        {"127.0.0.3", "nowhere.invalid", "127.0.0.3"},
        {"127.0.0.3", "192.0.2.1", "127.0.0.3"},   // no route out of this namespace
        {"qx-name-nobody-resolves", "nowhere.invalid:162", ""},
    };
    std::vector<CAttrValue> vars = nicVariables("x");
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.hostName) + " -> " + c.destination);
        ASSERT_EQ(sethostname(c.hostName, strlen(c.hostName)), 0);
        EXPECT_TRUE(run_snmptrap(c.destination, "public", ENTERPRISE, ENTERPRISE, 6, 1, 2, vars.data()));
        // The run number moves in step with the cases, so each case must start the command exactly
        // once.
        std::vector<std::string> args = recorded(run++);
        ASSERT_GE(args.size(), 8u);
        EXPECT_EQ(args[5], c.destination);
        // An empty agent still takes up its place in the vector. Were it dropped, the words behind
        // it would move up by one and be read as something else.
        EXPECT_EQ(args[7], c.agent);
    }
}

// Both the destination and the community begin with a dash here. The community is taken as the
// argument of -c, and the double dash ends the options, so the destination cannot be read as one.
TEST_F(TrapStandIn, HostileWordsStayOperands)
{
    std::vector<CAttrValue> vars = nicVariables("x");
    run_snmptrap("-Lf/tmp/owned", "-d", ENTERPRISE, ENTERPRISE, 6, 1, 2, vars.data());
    std::vector<std::string> args = recorded(0);
    ASSERT_GE(args.size(), 6u);
    EXPECT_EQ(args[2], "-c");
    EXPECT_EQ(args[3], "-d");   // the community is -c's argument
    EXPECT_EQ(args[4], "--");
    EXPECT_EQ(args[5], "-Lf/tmp/owned");
}

TEST_F(TrapStandIn, StringValuesAreCut)
{
    struct Case {
        std::string id;
        size_t length;
        size_t sent;
    };
    // Identifier and text share 121 characters: the 23 of ENTERPRISE leave 98 for the text, the 4
    // of ".1.3" leave 117. The lengths 98 and 97 sit at and just below the limit and go out whole.
    const Case cases[] = {
        {ENTERPRISE, 150, 98},
        {ENTERPRISE, 98, 98},
        {ENTERPRISE, 97, 97},
        {".1.3", 150, 117},
    };
    int run = 0;
    for (const Case& c : cases) {
        std::string text;
        // The letters change from place to place, so a cut at the wrong end shows as well as a
        // wrong length.
        for (size_t i = 0; i < c.length; ++i)
            text += static_cast<char>('a' + i % 26);
        CAttrValue v;
        // No type is set first; a fresh value becomes an octet string through this call.
        v.setStr(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()));
        ASSERT_TRUE(run_snmptrap("h", "c", ENTERPRISE, c.id.c_str(), 6, 1, 1, &v));
        std::vector<std::string> args = recorded(run++);
        // Eleven words come before the variables and the single variable adds three, which puts
        // its text at index 13.
        ASSERT_EQ(args.size(), 14u);
        EXPECT_EQ(args[13], text.substr(0, c.sent)) << c.id << " " << c.length;
    }
}

TEST_F(TrapStandIn, EveryTypeGoesWithItsOwnLetter)
{
    std::vector<CAttrValue> vars(9);
    vars[0].setType(ASN_TAG_TIMETICKS);
    vars[0].setInt32(3000000000L);
    vars[1].setType(ASN_TAG_IPADDRESS);
    const unsigned char quad[4] = {192, 0, 2, 7};
    uint32_t addr;
    memcpy(&addr, quad, 4);
    vars[1].setInt32(addr);
    const unsigned long arcs[] = {1, 3, 6, 1, 4, 1, 47319};
    vars[2].setType(ASN_TAG_OBJECT_ID);
    vars[2].setStr(sizeof arcs, reinterpret_cast<const unsigned char*>(arcs));
    vars[3].setType(ASN_TAG_COUNTER);
    // A counter is unsigned, so the 32 bits of -1 must go out as 4294967295.
    vars[3].setInt32(-1);
    vars[4].setType(ASN_TAG_GAUGE);
    vars[4].setInt32(4000000000L);
    vars[5].setType(ASN_TAG_OPAQUE);   // no letter: left out, logged
    vars[5].setStr(2, reinterpret_cast<const unsigned char*>("zz"));
    vars[6].setType(ASN_TAG_OCTET_STRING);   // empty: left out
    vars[6].setStr(0, nullptr);
    // Without a type this becomes a plain integer, which keeps its sign, unlike the counter above.
    vars[7].setInt32(-5);
    // An argument ends at its first NUL, so only "a" of the three bytes can arrive.
    vars[8].setStr(3, reinterpret_cast<const unsigned char*>("a\0b"));
    // Two of the nine variables are left out, yet the call still succeeds with the other seven.
    ASSERT_TRUE(run_snmptrap("h", "c", ENTERPRISE, ".1.3.6.1.4.1.47319.2.23.99", 6, 3, 9, vars.data()));
    std::vector<std::string> args = recorded(0);
    std::vector<std::pair<std::string, std::string>> got;
    for (size_t i = 11; i + 2 < args.size(); i += 3) {
        EXPECT_EQ(args[i], ".1.3.6.1.4.1.47319.2.23.99");
        got.emplace_back(args[i + 1], args[i + 2]);
    }
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"t", "3000000000"}, {"a", "192.0.2.7"}, {"o", ".1.3.6.1.4.1.47319"}, {"c", "4294967295"}, {"u", "4000000000"},
        {"i", "-5"},         {"s", "a"}};
    EXPECT_EQ(got, expected);
    // The loop above passes over an incomplete group at the end, so the remainder is checked here:
    // a variable left out must take all three of its words with it.
    EXPECT_EQ((args.size() - 11) % 3, 0u);
    EXPECT_TRUE(qxtest::LogCapture::has("convert_asntype_to_char(): Unknown ASN.1 type"));
}

// Without the agent and the time stamp the command takes 458 characters, spaces included. The
// integer adds 29, the text would add 119 with its quotes, and 458 + 29 + 119 = 606 is far over
// 511. The variable is dropped whole, not shortened, and the trap still goes.
TEST_F(TrapStandIn, OverlongCommandLeavesOutVariables)
{
    std::string host(250, 'h');
    std::string community(150, 'c');
    std::vector<CAttrValue> vars = nicVariables(std::string(90, 'm'));
    ASSERT_TRUE(run_snmptrap(host.c_str(), community.c_str(), ENTERPRISE, ENTERPRISE, 6, 1, 2, vars.data()));
    std::vector<std::string> args = recorded(0);
    size_t shown = std::string("/usr/bin/snmptrap").size();
    // Adds up the command as one line: a space before each word, and two quotes around a value
    // whose type letter is s. The test for 11 must come first, as the subtraction is unsigned and
    // would wrap for smaller indexes.
    for (size_t i = 0; i < args.size(); ++i)
        shown += 1 + args[i].size() + (i >= 11 && (i - 11) % 3 == 2 && args[i - 1] == "s" ? 2 : 0);
    EXPECT_LE(shown, 511u);
    ASSERT_EQ(args.size(), 14u);   // the integer fits, the text does not
    EXPECT_EQ(args[12], "i");
}

// The failing destination stands in the middle, so the third run proves that a failure does not
// end the walk.
TEST_F(TrapStandIn, SendsToEveryDestinationAndLogsFailuresByHost)
{
    root.write(kTrapDestinationFile,
               "first.example public\nunreachable.invalid secretcommunity\nthird.example other\n");
    parse_trap_notification_file();
    std::vector<CAttrValue> vars = nicVariables("text");
    send_trap(ENTERPRISE, ENTERPRISE, 6, 16385, 2, vars.data());
    ASSERT_EQ(runs(), 3);
    EXPECT_EQ(recorded(0)[5], "first.example");
    EXPECT_EQ(recorded(1)[5], "unreachable.invalid");
    EXPECT_EQ(recorded(2)[5], "third.example");
    EXPECT_EQ(recorded(2)[3], "other");
    EXPECT_TRUE(qxtest::LogCapture::has("system() failed (512)"));
    EXPECT_TRUE(qxtest::LogCapture::has("send_trap() failed: unreachable.invalid"));
    // The community works as a password, so a failure may name the host but not the community.
    for (const auto& l : capture.lines())
        EXPECT_EQ(l.second.find("secretcommunity"), std::string::npos) << l.second;
    // The list must be released after the walk even when a destination failed, or a later re-read
    // would find it still in use.
    EXPECT_EQ(notifyListInUse, 0);
}

TEST_F(TrapStandIn, EventVariantLogsOnlyTheStatus)
{
    root.write(kTrapDestinationFile, "unreachable.invalid public\n");
    parse_trap_notification_file();
    std::vector<CAttrValue> vars = nicVariables("text");
    // The last argument selects the variant. Left out, as in the test above, the failure is also
    // logged with its host.
    send_trap(ENTERPRISE, ENTERPRISE, 6, 1, 2, vars.data(), TRAP_SENDER_EVENT);
    EXPECT_TRUE(qxtest::LogCapture::has("system() failed (512)"));
    EXPECT_FALSE(qxtest::LogCapture::has("send_trap() failed: unreachable.invalid"));
}

// A destination whose snmptrap hangs (a name that never resolves) costs
// one time-out: the run is killed, logged, and the next destination still
// gets its trap.
TEST_F(TrapStandIn, HangingSnmptrapIsKilledAndTheWalkGoesOn)
{
    // With exec the shell turns into sleep, so the kill hits the process that hangs and leaves no
    // child of the shell behind. For other destinations the script notes its sixth argument, which
    // is the destination.
    root.write(kSnmptrapProgram, "#!/bin/sh\n"
                                 "for a in \"$@\"; do [ \"$a\" = hang.invalid ] && exec sleep 60; done\n"
                                 "echo \"$6\" >> \"$QX_ROOT/sent\"\n");
    chmod(root.file(kSnmptrapProgram).c_str(), 0755);
    root.write(kTrapDestinationFile, "hang.invalid public\nnext.example public\n");
    parse_trap_notification_file();
    std::vector<CAttrValue> vars = nicVariables("text");
    int64_t start = monotonicMs();
    send_trap(ENTERPRISE, ENTERPRISE, 6, 1, 2, vars.data());
    int64_t took = monotonicMs() - start;
    // The lower bound shows that the run got its full time. The upper one, ten seconds more, stays
    // far below the 60 seconds of the sleep.
    EXPECT_GE(took, TRAP_COMMAND_TIMEOUT_MS);
    EXPECT_LT(took, TRAP_COMMAND_TIMEOUT_MS + 10000);
    EXPECT_EQ(root.read("/sent"), "next.example\n");
    EXPECT_TRUE(qxtest::LogCapture::has("run_snmptrap(): snmptrap for hang.invalid killed after 5 s"));
    EXPECT_TRUE(qxtest::LogCapture::has("send_trap() failed: hang.invalid"));
    // With WNOHANG a child still running would give 0 and an unreaped one its process id; -1 means
    // that there is no child at all.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);   // the killed run was reaped
}

TEST_F(TrapStandIn, EmptyListRunsNothing)
{
    // A file with nothing but comments is no error, it gives an empty list.
    root.write(kTrapDestinationFile, "# nobody\n");
    parse_trap_notification_file();
    std::vector<CAttrValue> vars = nicVariables("text");
    send_trap(ENTERPRISE, ENTERPRISE, 6, 1, 2, vars.data());
    EXPECT_EQ(runs(), 0);
}

TEST_F(TrapStandIn, ReReadWaitsForTheEndOfTheWalk)
{
    root.write(kTrapDestinationFile, "old1 public\nold2 public\n");
    parse_trap_notification_file();
    root.write(kTrapDestinationFile, "new1 public\n");
    // The request is pending before the send begins, yet both old destinations are still served.
    // The list is replaced only when the walk is over, so no entry changes under it, and the flag
    // is cleared then.
    notifyListNeedUpdate = 1;   // as the SIGHUP handler does
    std::vector<CAttrValue> vars = nicVariables("text");
    send_trap(ENTERPRISE, ENTERPRISE, 6, 1, 2, vars.data());
    ASSERT_EQ(runs(), 2);
    EXPECT_EQ(recorded(1)[5], "old2");
    EXPECT_EQ(notifyListNeedUpdate, 0);
    ASSERT_EQ(notifies.size(), 1u);
    EXPECT_EQ(notifies[0].host, "new1");
}

// A signal handler may write this type without leaving it half changed.
volatile sig_atomic_t hupSeen = 0;
void onHup(int)
{
    hupSeen = 1;
}

TEST_F(TrapStandIn, SignalDuringSendIsNoFailure)
{
    struct sigaction sa, old;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = onHup;   // no SA_RESTART: waitpid sees EINTR
    sigemptyset(&sa.sa_mask);
    // The handler has to be in place before the run, since an unhandled SIGHUP ends the process.
    // The previous action is kept and put back afterwards.
    ASSERT_EQ(sigaction(SIGHUP, &sa, &old), 0);
    setenv("HUP_PARENT", "1", 1);
    std::vector<CAttrValue> vars = nicVariables("text");
    bool ok = run_snmptrap("h", "c", ENTERPRISE, ENTERPRISE, 6, 1, 2, vars.data());
    unsetenv("HUP_PARENT");
    sigaction(SIGHUP, &old, nullptr);
    // Proves that a signal did arrive; without it the test would also pass on an undisturbed run.
    EXPECT_TRUE(hupSeen);
    EXPECT_TRUE(ok);
    // An interrupted wait returns -1, which must lead to another wait and not be taken for the
    // status of the child.
    EXPECT_FALSE(qxtest::LogCapture::has("system() failed (-1)"));
    // The child was reaped: nothing is left to wait for.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
}

TEST_F(TrapStandIn, MissingProgramIsAFailure)
{
    unlink(root.file(kSnmptrapProgram).c_str());
    std::vector<CAttrValue> vars = nicVariables("text");
    EXPECT_FALSE(run_snmptrap("h", "c", ENTERPRISE, ENTERPRISE, 6, 1, 2, vars.data()));
    // Exit code 127, the shell's code for a command that was not found, is 127 * 256 = 32512 as a
    // wait status.
    EXPECT_TRUE(qxtest::LogCapture::has("system() failed (32512)"));
}

}   // namespace
