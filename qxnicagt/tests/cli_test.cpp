// The agent through its command line, as snmpd runs it: one process per
// request, over a fixture root and a private IPC namespace.
#include "nicmib.h"
#include "nictest.h"
#include "snmp_peer.h"

#include <set>

using nictest::devLine;

namespace {

const std::string root18 = NIC_MIB_ROOT;

// Each test gets its own file root, and agent() starts a new process per call, so state passes
// between calls only through that root and the shared block. SetUp leaves daemon null: a test that
// needs the block creates the BlockOwner itself.
class CliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QX_REQUIRE(nictest::enterPrivateIpc(), "no private IPC namespace (unshare -ri) on this machine");
        root.reset(new nictest::NicRoot);
        // The tests expect eth0 and eth1 as rows 1 and 2; lo is listed but takes no row.
        root->dev(devLine("lo", 9, 9, 0, 9, 9, 0) + devLine("eth0", 100, 20, 3, 200, 40, 5) +
                  devLine("eth1", 1, 2, 0, 3, 4, 0));
    }
    // Runs even when SetUp stopped early; resetting a null pointer does nothing. The order matches
    // the members' own destruction, last declared first.
    void TearDown() override
    {
        daemon.reset();
        root.reset();
    }

    // Pass usage as true when the call is expected to write to stderr, which otherwise fails the
    // test.
    qxharness::ProcessResult agent(const std::vector<std::string>& args, bool usage = false)
    {
        std::vector<std::string> argv{qxtest::builtProgram("qxnicagt/qxnicagt")};
        argv.insert(argv.end(), args.begin(), args.end());
        qxharness::ProcessResult r = qxharness::runProcess(argv, qxharness::Environment(), 10000);
        if (!usage) {
            EXPECT_EQ("", r.err) << "snmpd reads stderr as part of the answer";
        }
        return r;
    }

    std::unique_ptr<nictest::NicRoot> root;
    std::unique_ptr<nictest::BlockOwner> daemon;
};

TEST_F(CliTest, GetNextOfTheSubtreeAnswersTheFirstDriverRow)
{
    daemon.reset(new nictest::BlockOwner);
    auto r = agent({"-n", root18});
    EXPECT_EQ(0, r.status);
    // An answer is three lines: the OID, the type and the value.
    EXPECT_EQ(root18 + ".1.1.1.1.1\ninteger\n1\n", r.out);
}

TEST_F(CliTest, LookupsThatFindNothingPrintNothing)
{
    daemon.reset(new nictest::BlockOwner);
    for (auto args : std::vector<std::vector<std::string>>{{"-g", root18 + ".1.1.1.2"},
                                                           {"-g", root18 + ".1.1.1.1.3"},
                                                           {"-n", root18 + ".9.1.1.10.2"},
                                                           {"-g", root18 + ".7.1.1"}}) {
        auto r = agent(args);
        EXPECT_EQ(1, r.status) << args[1];
        EXPECT_EQ("", r.out) << args[1];
    }
    auto r = agent({"-g", root18 + ".1.1.1.3.2"});
    EXPECT_EQ(root18 + ".1.1.1.3.2\nstring\neth1\n", r.out);
}

class WalkTest : public CliTest, public ::testing::WithParamInterface<bool> {};

// Every answer is strictly greater than its request, and the walk reaches
// every object: with the daemon down only the ten threshold objects drop out.
TEST_P(WalkTest, WalksAllObjectsStrictlyAscending)
{
    bool withDaemon = GetParam();
    if (withDaemon)
        daemon.reset(new nictest::BlockOwner);
    // The walk starts at the bare root, and each answer becomes the next request until the agent
    // exits with a nonzero status.
    SnmpOid previous(root18.c_str());
    std::set<std::string> objectsSeen;
    int instances = 0;
    for (;;) {
        auto r = agent({"-n", previous.asString()});
        if (r.status != 0) {
            EXPECT_EQ("", r.out);
            break;
        }
        std::vector<std::string> lines;
        size_t start = 0, nl;
        while ((nl = r.out.find('\n', start)) != std::string::npos) {
            lines.push_back(r.out.substr(start, nl - start));
            start = nl + 1;
        }
        // An assertion that ends the test, because lines[0] is read next. A last line without its
        // newline is not collected and would make the count fall short.
        ASSERT_EQ(3u, lines.size()) << r.out;
        SnmpOid found(lines[0].c_str());
        ASSERT_LT(previous.compare(found), 0) << lines[0] << " after " << previous.asString();
        // The root has 10 arcs, so idAt(10) below is the first arc under it, the group.
        ASSERT_TRUE(found.samePrefix(SnmpOid(root18.c_str()), 10)) << lines[0];
        // The object: the instance without its row (".0" of a scalar; frame
        // type and card in group 6).
        int indexArcs = found.idAt(10) == 6 ? 2 : 1;
        // Rows collapse into their object: .1.1.1.3.1 and .1.1.1.3.2 both become .1.1.1.3, which
        // the set holds once.
        objectsSeen.insert(found.asString(found.idSize() - indexArcs));
        previous = found;
        ++instances;
        // Bounds the walk, as each step costs a process.
        ASSERT_LT(instances, 1000);
    }
    EXPECT_EQ(withDaemon ? 220u : 210u, objectsSeen.size());
    // Both totals drop by ten without the daemon, so each threshold object has a single instance.
    EXPECT_EQ(withDaemon ? 315 : 305, instances);
}

INSTANTIATE_TEST_SUITE_P(Daemon, WalkTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Running" : "Stopped");
                         });

TEST_F(CliTest, BlockIsWrittenBackOnEveryWayOut)
{
    daemon.reset(new nictest::BlockOwner);
    root->cfg("[Threshold]\nTxError=10 2 1.5\n");
    // No arguments gives the usage text and status 1, yet the file is rewritten: 1.5 becomes 1.50
    // and TrapPollTime appears, though the text above lacks it.
    auto r = agent({}, true);
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find("Usage: qxnicagt <cmd> <oid> [ <type> <value> ]"));
    EXPECT_EQ("", r.out);
    std::string cfg = root->cfg();
    EXPECT_NE(std::string::npos, cfg.find("TxError=10 2 1.50\n")) << cfg;
    EXPECT_NE(std::string::npos, cfg.find("TrapPollTime=5\n")) << cfg;

    // A set changes the block; the file follows when the agent ends.
    daemon->block()._tx_error_count = 0;
    root->cfg("[Threshold]\nTxError=3 0 0.0\n");
    r = agent({"-x", root18});
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, root->cfg().find("TxError=3 0 0.00\n")) << root->cfg();
    r = agent({"-s", root18 + ".7.1.6.0", "integer", "9"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.out);
    // The test's own view of the block shows the new value after the agent has exited.
    EXPECT_EQ(9, daemon->block()._tx_error_count);
    EXPECT_NE(std::string::npos, root->cfg().find("TxError=9 0 0.00\n")) << root->cfg();
}

// A refused set prints one word on stdout; an accepted one prints nothing.
TEST_F(CliTest, SetAnswersTellTheManagerWhatHappened)
{
    daemon.reset(new nictest::BlockOwner);
    auto r = agent({"-s", root18 + ".7.1.8.0", "string", "abc"});
    EXPECT_EQ("wrong-value\n", r.out);
    r = agent({"-s", root18 + ".7.1.2.0", "integer", "0"});
    EXPECT_EQ("wrong-value\n", r.out);
    // The text "5" would be a number, but the type given does not fit this integer object.
    r = agent({"-s", root18 + ".7.1.1.0", "string", "5"});
    EXPECT_EQ("wrong-type\n", r.out);
    r = agent({"-s", root18 + ".1.1.1.2.1", "string", "x"});
    EXPECT_EQ("not-writable\n", r.out);
    r = agent({"-s", root18 + ".7.1.8.0", "string", "7.9"});
    EXPECT_EQ("", r.out);
    EXPECT_FLOAT_EQ(7.9f, daemon->block()._tx_error_pct);
    r = agent({"-g", root18 + ".7.1.8.0"});
    // The threshold is held as a float and read back with two decimals, so 7.9 returns as 7.90.
    EXPECT_EQ(root18 + ".7.1.8.0\nstring\n7.90\n", r.out);
    r = agent({"-s", root18 + ".7.5.3.0", "string", "7"});
    EXPECT_EQ("not-writable\n", r.out);

    daemon.reset();
    // With the block gone, a threshold set gets the same answer as a read-only object, and a get
    // finds nothing.
    r = agent({"-s", root18 + ".7.1.1.0", "integer", "10"});
    EXPECT_EQ("not-writable\n", r.out);
    r = agent({"-g", root18 + ".7.1.1.0"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("", r.out);
}

}   // namespace
