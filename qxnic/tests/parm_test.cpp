// The shared thresholds: the block, the configuration file, the live values
// and the threshold tests the trap daemon runs.
#include "NICParameters.h"
#include "niccfg.h"
#include "nictest.h"
#include "qxpaths.h"

using nictest::devLine;

namespace {

// Each test gets a root of its own with two interfaces: eth0 has 20 packets and 3 errors received,
// 40 and 5 sent, and eth1 has zeros. Tests that set no table of their own build on these figures.
class ParmTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first: the tests create a semaphore and a shared block, which in the machine's own
        // IPC namespace could meet those of a running daemon.
        QX_REQUIRE(nictest::enterPrivateIpc(), "no private IPC namespace (unshare -ri) on this machine");
        root.reset(new nictest::NicRoot);
        root->dev(devLine("eth0", 100, 20, 3, 200, 40, 5) + devLine("eth1", 0, 0, 0, 0, 0, 0));
    }
    void TearDown() override { root.reset(); }

    std::unique_ptr<nictest::NicRoot> root;
};

TEST_F(ParmTest, OneAgentRunWritesTheDefaults)
{
    // Plays the daemon, which owns the block and its semaphore; without it the agent's accessors
    // fail.
    nictest::BlockOwner daemon;
    ASSERT_TRUE(daemon.ok());
    {
        // The braces end the agent's life before the file is compared.
        NICParameters agent(true);
    }
    EXPECT_EQ("[PollTime]\nTrapPollTime=5\nTrapProcTime=1\n"
              "[Threshold]\nTxError=0 0 0.00\nRxError=0 0 0.00\n"
              "[Utilization]\nUtilCount=0\n",
              root->cfg());
    EXPECT_EQ(5, daemon.block()._parm_sampling);
    EXPECT_EQ(1, daemon.semValue());
}

TEST_F(ParmTest, FileIsLoadedIntoTheBlockAndWrittenBackWithTwoDecimals)
{
    nictest::BlockOwner daemon;
    // 3000000000 is above the int range, so it survives only if it is unsigned on the whole way
    // into the block and back to the file.
    root->cfg("[PollTime]\nTrapPollTime=7\nTrapProcTime=3\n[Threshold]\nTxError=10 2 1.5\nRxError=5\n"
              "[Utilization]\nUtilCount=3000000000\n");
    // Set to values the file does not give, so that what a short RxError line leaves alone can be
    // told apart.
    daemon.block()._rx_error_delta = 8;
    daemon.block()._rx_error_pct = 2.25f;
    {
        NICParameters agent(true);
        EXPECT_EQ(7, daemon.block()._parm_sampling);
        EXPECT_EQ(3, daemon.block()._parm_processing);
        EXPECT_EQ(10, daemon.block()._tx_error_count);
        EXPECT_EQ(2, daemon.block()._tx_error_delta);
        EXPECT_FLOAT_EQ(1.5f, daemon.block()._tx_error_pct);
        // "5" supplies the count only; delta and percentage keep the block's.
        EXPECT_EQ(5, daemon.block()._rx_error_count);
        EXPECT_EQ(8, daemon.block()._rx_error_delta);
        EXPECT_EQ(3000000000u, daemon.block()._utilization_count);
        EXPECT_EQ(3000000000u, agent.getUtilizationCountThreshold());
    }
    std::string cfg = root->cfg();
    EXPECT_NE(std::string::npos, cfg.find("TxError=10 2 1.50\n")) << cfg;
    // The count comes from the file and the rest from the block, so the incomplete line is
    // completed on writing.
    EXPECT_NE(std::string::npos, cfg.find("RxError=5 8 2.25\n")) << cfg;
    EXPECT_NE(std::string::npos, cfg.find("UtilCount=3000000000\n")) << cfg;
}

TEST_F(ParmTest, ValuesOutOfRangeInTheFileAreNotTaken)
{
    nictest::BlockOwner daemon;
    daemon.block()._tx_error_count = 4;
    daemon.block()._tx_error_delta = 6;
    daemon.block()._rx_error_count = 9;
    // The first number of TxError is beyond an int, and the delta stays 6 although its field is a
    // valid 1: a bad count drops the rest of the line too. Poll times of 0 and -3 are refused,
    // which leaves 5 and 1. UtilCount is above 4294967295 and leaves 0.
    root->cfg("[PollTime]\nTrapPollTime=0\nTrapProcTime=-3\n[Threshold]\nTxError=99999999999 1 1\n"
              "RxError=abc\n[Utilization]\nUtilCount=99999999999\n");
    NICParameters agent(false);
    EXPECT_EQ(5, daemon.block()._parm_sampling);
    EXPECT_EQ(1, daemon.block()._parm_processing);
    EXPECT_EQ(4, daemon.block()._tx_error_count);
    EXPECT_EQ(6, daemon.block()._tx_error_delta);
    EXPECT_EQ(9, daemon.block()._rx_error_count);
    EXPECT_EQ(0u, daemon.block()._utilization_count);
}

// The daemon writes the block as raw bytes: the accessors must read the
// same offsets.
TEST_F(ParmTest, AccessorsUseTheBlockLayout)
{
    nictest::BlockOwner daemon;
    NICParameters agent(false);
    unsigned char* raw = reinterpret_cast<unsigned char*>(&daemon.block());
    int32_t v = 1234;
    // Written by offset, not by member name, so a member that moved shows up as a wrong value in
    // the getter.
    memcpy(raw + 136, &v, 4);
    float pct = 7.9f;
    memcpy(raw + 156, &pct, 4);
    v = -7;
    memcpy(raw + 164, &v, 4);
    EXPECT_EQ(1234, agent.getTxErrorCountThreshold());
    EXPECT_FLOAT_EQ(7.9f, agent.getRxErrorPctThreshold());
    EXPECT_EQ(-7, agent.getAdapterTypeThreshold());
    // The other direction: the setter writes and the raw bytes at 160 are read back; 4000000000
    // needs the full unsigned range.
    agent.setUtilizationCountThreshold(4000000000u);
    uint32_t u;
    memcpy(&u, raw + 160, 4);
    EXPECT_EQ(4000000000u, u);
    EXPECT_EQ(0, agent.getOperationStatus());
    EXPECT_EQ(1, daemon.semValue());

    NICParametersInfo entry;
    agent.getNICParametersInfo(1, entry);
    EXPECT_STREQ("eth1", entry._interface);
    // entry still holds "eth1" from the call before, so an empty name proves that the failing call
    // clears it.
    agent.getNICParametersInfo(2, entry);
    EXPECT_EQ(-1, agent.getOperationStatus());
    EXPECT_EQ('\0', entry._interface[0]);
}

TEST_F(ParmTest, WithoutTheDaemonEveryAccessorFailsAndNothingIsWritten)
{
    qxtest::LogCapture capture;
    {
        // No BlockOwner is made, so the accessors fail; the constructor alone leaves the status at
        // 0.
        NICParameters agent(true);
        EXPECT_EQ(0, agent.getOperationStatus());
        EXPECT_EQ(0, agent.getSamplingThreshold());
        EXPECT_EQ(-1, agent.getOperationStatus());
        // Reset by hand, so the -1 expected next can come only from the setter.
        agent.setOperationStatus(0);
        agent.setTxErrorPctThreshold(3.0f);
        EXPECT_EQ(-1, agent.getOperationStatus());
        // Checks two things at once: the getter must return 0 and set -1; another return value
        // yields 0 here and fails the check.
        EXPECT_EQ(-1, agent.getTxErrorCountThreshold() == 0 ? agent.getOperationStatus() : 0);
    }
    EXPECT_FALSE(root->exists(kNicConfigFile));
    // An empty log would let the loop below pass without testing anything.
    ASSERT_FALSE(capture.lines().empty());
    for (auto& line : capture.lines()) {
        EXPECT_EQ(LOG_WARNING | LOG_DAEMON, line.first);
        EXPECT_EQ("SEM mechanism failed (NICParameter::checkSEM()). Check if the qxnictrapd daemon is running.\n",
                  line.second);
    }
}

TEST_F(ParmTest, ReadingACountThresholdLeavesTheBaselinesAlone)
{
    nictest::BlockOwner daemon;
    NICParameters agent(false);
    agent.setTxErrorCountThreshold(10);
    EXPECT_EQ(10, agent.getTxErrorCountThreshold());
    EXPECT_EQ(0, agent.getRxErrorCountThreshold());
    // The results do not matter here, only that neither call stores a baseline.
    agent.isTxErrorCountBeyondThreshold(0);
    agent.getTxErrorPct(0);
    EXPECT_EQ(std::string::npos, root->cfg().find("ErrorCount/"));
}

TEST_F(ParmTest, DeltasCountFromTheBaselinesTheDaemonAdvances)
{
    nictest::BlockOwner daemon;
    NICParameters agent(false);
    EXPECT_EQ(5, agent.getTxErrorDelta(0));   // no baseline yet: the whole count
    EXPECT_EQ(3, agent.getRxErrorDelta(0));

    ASSERT_TRUE(agent.advanceErrorBaselines());
    std::string cfg = root->cfg();
    EXPECT_NE(std::string::npos, cfg.find("TxErrorCount/eth0=5\n")) << cfg;
    EXPECT_NE(std::string::npos, cfg.find("RxErrorCount/eth0=3\n")) << cfg;
    EXPECT_NE(std::string::npos, cfg.find("TxErrorCount/eth1=0\n")) << cfg;

    // Sent errors go from 5 to 12, a delta of 7; received ones stay at 3. The new table no longer
    // lists eth1.
    root->dev(devLine("eth0", 100, 20, 3, 200, 40, 12));
    EXPECT_EQ(7, agent.getTxErrorDelta(0));
    EXPECT_EQ(0, agent.getRxErrorDelta(0));
    EXPECT_EQ(0, agent.getOperationStatus());

    // eth1 has gone: its baselines stay, its delta fails.
    ASSERT_TRUE(agent.advanceErrorBaselines());
    EXPECT_NE(std::string::npos, root->cfg().find("TxErrorCount/eth1=0\n"));
    EXPECT_NE(std::string::npos, root->cfg().find("TxErrorCount/eth0=12\n"));
    EXPECT_EQ(0, agent.getTxErrorDelta(1));
    EXPECT_EQ(-1, agent.getOperationStatus());
    EXPECT_EQ(0, agent.getTxErrorDelta(2));
    EXPECT_EQ(-1, agent.getOperationStatus());
}

TEST_F(ParmTest, DeltaAcrossACounterWrap)
{
    nictest::BlockOwner daemon;
    root->cfg("[Utilization]\nTxErrorCount/eth0=4294967295\n");
    root->dev(devLine("eth0", 0, 0, 0, 0, 0, 3));
    NICParameters agent(false);
    // 3 minus 4294967295 is 4 modulo 2^32: one step to 0 and three more.
    EXPECT_EQ(4, agent.getTxErrorDelta(0));
}

TEST_F(ParmTest, PercentageAndUtilisation)
{
    nictest::BlockOwner daemon;
    // 8589934592 is 2^33, which leaves nothing modulo 2^32, so eth1 counts 1 packet received and 1
    // sent, 2 together.
    root->dev(devLine("eth0", 0, 4294967295ULL, 3, 0, 2, 0) + devLine("eth1", 0, 8589934592ULL + 1, 0, 0, 1, 0));
    NICParameters agent(false);
    agent.setRxErrorCountThreshold(200);
    // The percentage is of the count threshold, not of the packets: 3 * 100 / 200 = 1.5.
    EXPECT_FLOAT_EQ(1.5f, agent.getRxErrorPct(0));
    EXPECT_EQ(0, agent.getOperationStatus());
    // A threshold of 0 gives no percentage, so 0.0 is returned with the status at -1.
    agent.setRxErrorCountThreshold(0);
    EXPECT_FLOAT_EQ(0.0f, agent.getRxErrorPct(0));
    EXPECT_EQ(-1, agent.getOperationStatus());

    EXPECT_EQ(1u, agent.getUtilizationCount(0));   // (2^32 - 1) + 2, modulo 2^32
    EXPECT_EQ(2u, agent.getUtilizationCount(1));
    EXPECT_EQ(0, agent.getOperationStatus());
    EXPECT_EQ(0u, agent.getUtilizationCount(2));
    EXPECT_EQ(-1, agent.getOperationStatus());
    EXPECT_EQ(-1, agent.getTxErrorCount(2));
}

// Each threshold test: off at 0, then the comparison at its boundary.
struct ThresholdCase {
    const char* what;
    // A double parameter lets one table drive int, unsigned and float setters.
    void (*set)(NICParameters&, double);
    bool (NICParameters::*test)(unsigned);
    double at;   // the live value of eth0 in the fixture
};

class ThresholdTest : public ParmTest, public ::testing::WithParamInterface<ThresholdCase> {};

TEST_P(ThresholdTest, OffAtZeroAndTrueFromTheThresholdOn)
{
    nictest::BlockOwner daemon;
    const ThresholdCase& c = GetParam();
    NICParameters agent(false);
    // Zero switches a test off, although the live value of eth0 is above it.
    c.set(agent, 0);
    EXPECT_FALSE((agent.*c.test)(0)) << "off at 0";
    c.set(agent, c.at);
    EXPECT_TRUE((agent.*c.test)(0)) << "value equal to the threshold";
    c.set(agent, c.at + 1);
    EXPECT_FALSE((agent.*c.test)(0)) << "value below the threshold";
    // A row that cannot be read never fires.
    c.set(agent, 1);
    // Row 5 is not in the table. With the threshold at 1 the test is switched on, so false comes
    // from the failed read.
    EXPECT_FALSE((agent.*c.test)(5));
    EXPECT_EQ(1, daemon.semValue());
}

// eth0: tx errors 5, rx errors 3, 40 + 20 packets. The percentage tests run
// against count thresholds of 10: tx 50 %, rx 30 %.
INSTANTIATE_TEST_SUITE_P(
    Tests, ThresholdTest,
    ::testing::Values(
        ThresholdCase{"TxCount", [](NICParameters& p, double v) { p.setTxErrorCountThreshold(static_cast<int>(v)); },
                      &NICParameters::isTxErrorCountBeyondThreshold, 5},
        ThresholdCase{"RxCount", [](NICParameters& p, double v) { p.setRxErrorCountThreshold(static_cast<int>(v)); },
                      &NICParameters::isRxErrorCountBeyondThreshold, 3},
        ThresholdCase{"TxDelta", [](NICParameters& p, double v) { p.setTxErrorDeltaThreshold(static_cast<int>(v)); },
                      &NICParameters::isTxErrorDeltaBeyondThreshold, 5},
        ThresholdCase{"RxDelta", [](NICParameters& p, double v) { p.setRxErrorDeltaThreshold(static_cast<int>(v)); },
                      &NICParameters::isRxErrorDeltaBeyondThreshold, 3},
        ThresholdCase{"TxPct",
                      [](NICParameters& p, double v) {
                          // The percentage is worked out against the count threshold, so that has
                          // to be set as well: 5 errors of 10 are 50, the live value in this row.
                          p.setTxErrorCountThreshold(10);
                          p.setTxErrorPctThreshold(static_cast<float>(v));
                      },
                      &NICParameters::isTxErrorPctBeyondThreshold, 50},
        ThresholdCase{"RxPct",
                      [](NICParameters& p, double v) {
                          p.setRxErrorCountThreshold(10);
                          p.setRxErrorPctThreshold(static_cast<float>(v));
                      },
                      &NICParameters::isRxErrorPctBeyondThreshold, 30},
        ThresholdCase{"Utilization",
                      [](NICParameters& p, double v) { p.setUtilizationCountThreshold(static_cast<unsigned>(v)); },
                      &NICParameters::isUtilizationCountBeyondThreshold, 60}),
    qxtest::NameByWhat());

// Unlike the tests in the table above, this one does not wait for the value to reach the
// threshold: adapter type 0 already fires at 3.
TEST_F(ParmTest, AdapterTypeTestIsInequality)
{
    nictest::BlockOwner daemon;
    NICParameters agent(false);
    EXPECT_FALSE(agent.isAdapterTypeBeyondThreshold(0));
    agent.setAdapterTypeThreshold(3);
    EXPECT_EQ(3, agent.getAdapterTypeThreshold());
    EXPECT_TRUE(agent.isAdapterTypeBeyondThreshold(0));
    EXPECT_TRUE(agent.isAdapterTypeBeyondThreshold(1));
}

TEST_F(ParmTest, ConfigurationFileLockExcludesOtherWriters)
{
    root->cfg("[PollTime]\nTrapPollTime=5\n");
    NicCfgLock held(true);
    ASSERT_TRUE(held.held());
    pid_t pid = fork();
    ASSERT_NE(-1, pid);
    if (pid == 0) {
        // The parent holds the lock exclusively, so even a shared request must time out; 100 ms
        // replaces the default wait of five seconds.
        NicCfgLock shared(false, 100);
        NicCfgLock exclusive(true, 100);
        // _exit ends the child without running the exit handlers and static destructors it copied
        // from the test program.
        _exit(!shared.held() && !exclusive.held() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(NicParseTest, DecimalNumbersAreStrict)
{
    float f = -1;
    EXPECT_TRUE(nicParseDecimal("7.9", f));
    EXPECT_FLOAT_EQ(7.9f, f);
    EXPECT_TRUE(nicParseDecimal(" 12 ", f));
    EXPECT_FLOAT_EQ(12.0f, f);
    // strtof alone would take "-1", "+5", "1e3", "nan" and "inf", and the front part of "7.9.1"
    // and "12abc"; the checks before it refuse them. "." has no digit.
    for (const char* bad : {"", "abc", "-1", "1e3", "7.9.1", "12abc", ".", "+5", "nan", "inf"})
        EXPECT_FALSE(nicParseDecimal(bad, f)) << bad;
    uint32_t u;
    EXPECT_TRUE(nicParseUnsigned32("4294967295", u));
    EXPECT_FALSE(nicParseUnsigned32("4294967296", u));
    EXPECT_FALSE(nicParseUnsigned32("-1", u));
    int i;
    EXPECT_FALSE(nicParseInt("2147483648", i));
    EXPECT_TRUE(nicParseInt("-2147483648", i));
    EXPECT_EQ("10 2 1.50", nicFormatErrorTriple(10, 2, 1.5f));
}

}   // namespace

namespace {

// An agent's request keeps the file's text between reads; whatever replaces
// or changes the file in between is still seen, and so is its own write.
// Without the cache (the trap daemon) every read goes to the file, even a
// change of the same size at once.
TEST(NicCfgCache, AReplacedChangedOrWrittenFileIsReadAfresh)
{
    nictest::NicRoot root;
    root.cfg("[Utilization]\nK=1\n");
    {
        NicCfgCache cache;
        EXPECT_EQ(nicCfgRead("Utilization", "K"), "1");
        std::string next = nicCfgPath() + ".new";
        qxtest::writeFile(next, "[Utilization]\nK=2\n");
        // The new text is as long as the old one, so the size cannot reveal the change; the
        // renamed file has another inode.
        ASSERT_EQ(rename(next.c_str(), nicCfgPath().c_str()), 0);
        EXPECT_EQ(nicCfgRead("Utilization", "K"), "2");
        root.cfg("[Utilization]\nK=333\n");
        EXPECT_EQ(nicCfgRead("Utilization", "K"), "333");
        ASSERT_TRUE(nicCfgWrite("Utilization", "K", "4"));
        EXPECT_EQ(nicCfgRead("Utilization", "K"), "4");
        ASSERT_TRUE(nicCfgWrite("Utilization", "L", "5"));
        // Writing L must neither lose K nor leave the old text in the cache.
        EXPECT_EQ(nicCfgRead("Utilization", "K"), "4");
        EXPECT_EQ(nicCfgRead("Utilization", "L"), "5");
        // With the file gone the read must give the empty text, not the cached one.
        ASSERT_EQ(unlink(nicCfgPath().c_str()), 0);
        EXPECT_EQ(nicCfgRead("Utilization", "K"), "");
    }
    // The cache has ended by now. The three texts have one length, so a copy wrongly kept would
    // not be betrayed by its size.
    for (const char* value : {"6", "7", "8"}) {
        root.cfg(std::string("[Utilization]\nK=") + value + "\n");
        EXPECT_EQ(nicCfgRead("Utilization", "K"), value);
    }
}

}   // namespace
