// The MIB in-process: lookups, the threshold sets and the statistics
// baselines, over a fixture root and a private IPC namespace.
#include "nicmib.h"
#include "agenttable.h"
#include "niccfg.h"
#include "nictest.h"

using nictest::devLine;

namespace {

// Drives the object table in-process through textual gets and sets. The table is built once and
// shared by the tests, while each test has its own fixture root, agent state and, if wanted, a
// block owner that plays the daemon. A test adjusts the device table if it needs to, calls start()
// to build the state and publish it with setNicAgentState, and then uses get, set or the table
// itself. Threshold values end up in the daemon's block and baselines in the configuration file,
// so tests check those as well as the answers. The last test compares tables built for one request
// with the shared one.
SnmpObjects& table()
{
    // Kept for the whole run and not deleted. An empty AgentRequest selects every object.
    static SnmpObjects* t = nullptr;
    if (t == nullptr) {
        t = new SnmpObjects;
        registerNicObjects(*t, AgentRequest());
    }
    return *t;
}

const std::string root18 = NIC_MIB_ROOT;

class MibTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to come before any block is created, so that the test's IPC objects stay apart from
        // those of the machine.
        QX_REQUIRE(nictest::enterPrivateIpc(), "no private IPC namespace (unshare -ri) on this machine");
        root.reset(new nictest::NicRoot);
        root->dev(devLine("eth0", 100, 20, 3, 200, 40, 5) + devLine("eth1", 1, 2, 0, 3, 4, 0));
    }
    void TearDown() override
    {
        // The state goes first, while the block and the files it was built over still exist.
        state.reset();
        daemon.reset();
        root.reset();
    }
    // Not part of SetUp, so that a test can change the device table or leave the daemon out before
    // the state is built. The block has to exist before NicAgentState is constructed. The fixture
    // keeps ownership; setNicAgentState gets a bare pointer.
    void start(bool withDaemon = true)
    {
        if (withDaemon)
            daemon.reset(new nictest::BlockOwner);
        state.reset(new NicAgentState);
        setNicAgentState(state.get());
    }

    // What a get answers: "type value", or "" when nothing answers.
    std::string get(const std::string& arcs)
    {
        SnmpObject* o = table().find(SnmpOid((root18 + arcs).c_str()), false);
        if (o == nullptr)
            return "";
        // An object holding an empty string gives "string " with its trailing blank, so it can't
        // be confused with the "" of no answer.
        return std::string(o->getValue().typeAsString()) + " " + o->getValue().asString();
    }
    // What a set answers: "" for success, else the error word.
    std::string set(const std::string& arcs, SNMP_TYPE type, const char* text)
    {
        // The second argument asks for a writable object. A refusal can come from this lookup or
        // later from the object itself, whose own error word is then returned.
        SnmpObject* o = table().find(SnmpOid((root18 + arcs).c_str()), true);
        if (o == nullptr)
            return SNMP_ERR_NOT_WRITABLE;
        SnmpValue v(SNMP_ACCESS_UNDEF, type);
        v.parseValue(text);
        return o->setValue(v) ? "" : o->getError();
    }

    std::unique_ptr<nictest::NicRoot> root;
    std::unique_ptr<nictest::BlockOwner> daemon;
    std::unique_ptr<NicAgentState> state;
};

TEST_F(MibTest, TablePassesTheChecksOfEveryAgentTable)
{
    start();
    qxtest::expectAgentTable(NIC_MIB_ROOT, loadObjects);
}

TEST_F(MibTest, TableIsStrictlyAscending)
{
    start();
    // One object serves a column for all its rows: 92 + 3 + 125 = 220 objects, although the walk
    // below meets 315 instances.
    ASSERT_EQ(220u, table().size());
    SnmpOid previous(root18.c_str());
    SnmpObject* o;
    int found = 0;
    while ((o = table().findNext(previous)) != nullptr) {
        // Also ends the loop if the walk fails to advance, which would otherwise run forever.
        ASSERT_LT(previous.compare(o->getOid()), 0);
        previous = o->getOid();
        ++found;
    }
    // 92 one-index columns and 3 frame-type columns over two interfaces, 125 scalars.
    EXPECT_EQ(92 * 2 + 3 * 2 + 125, found);
}

TEST_F(MibTest, PercentageSetKeepsItsFraction)
{
    start();
    EXPECT_EQ("", set(".7.1.8.0", SNMP_STRING, "7.9"));
    EXPECT_FLOAT_EQ(7.9f, daemon->block()._tx_error_pct);
    // The block holds a float; the answer is text with two decimals, so 7.9 reads back as 7.90 and
    // 12 as 12.00.
    EXPECT_EQ("string 7.90", get(".7.1.8.0"));
    EXPECT_EQ("", set(".7.1.5.0", SNMP_STRING, "12"));
    EXPECT_EQ("string 12.00", get(".7.1.5.0"));
}

// A set that must fail, with the error word it must give.
struct RefusedCase {
    const char* arcs;
    SNMP_TYPE type;
    const char* value;
    const char* answer;
};

class RefusedSetTest : public MibTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedSetTest, ChangesNothing)
{
    start();
    // Nonzero values, so that a refused set which still stored a 0 would show.
    daemon->block()._parm_sampling = 5;
    daemon->block()._parm_processing = 1;
    daemon->block()._tx_error_count = 4;
    daemon->block()._tx_error_pct = 2.5f;
    NICParametersInfo before = daemon->block();
    EXPECT_EQ(GetParam().answer, set(GetParam().arcs, GetParam().type, GetParam().value));
    // Compares the whole block, which also catches a write to some other field than the one
    // addressed.
    EXPECT_EQ(0, memcmp(&before, &daemon->block(), sizeof before));
}

INSTANTIATE_TEST_SUITE_P(Values, RefusedSetTest,
                         ::testing::Values(RefusedCase{".7.1.8.0", SNMP_STRING, "abc", SNMP_ERR_WRONG_VALUE},
                                           RefusedCase{".7.1.8.0", SNMP_STRING, "-1", SNMP_ERR_WRONG_VALUE},
                                           RefusedCase{".7.1.8.0", SNMP_STRING, "", SNMP_ERR_WRONG_VALUE},
                                           RefusedCase{".7.1.8.0", SNMP_STRING, "12abc", SNMP_ERR_WRONG_VALUE},
                                           RefusedCase{".7.1.1.0", SNMP_INTEGER, "0", SNMP_ERR_WRONG_VALUE},
                                           RefusedCase{".7.1.2.0", SNMP_INTEGER, "-5", SNMP_ERR_WRONG_VALUE},
                                           RefusedCase{".7.1.6.0", SNMP_INTEGER, "-1", SNMP_ERR_WRONG_VALUE},
                                           RefusedCase{".7.1.39.0", SNMP_INTEGER, "-1", SNMP_ERR_WRONG_VALUE},
                                           RefusedCase{".7.1.1.0", SNMP_STRING, "5", SNMP_ERR_WRONG_TYPE},
                                           RefusedCase{".7.1.8.0", SNMP_INTEGER, "5", SNMP_ERR_WRONG_TYPE},
                                           RefusedCase{".1.1.1.2.1", SNMP_STRING, "x", SNMP_ERR_NOT_WRITABLE}),
                         // The object, the type and the value: "7_1_8_0_string_abc".
                         [](const ::testing::TestParamInfo<RefusedCase>& info) {
                             const RefusedCase& c = info.param;
                             return qxtest::caseName(std::string(c.arcs + 1) +
                                                     (c.type == SNMP_STRING ? "_string_" : "_integer_") + c.value);
                         });

TEST_F(MibTest, ThresholdSetsReachTheBlock)
{
    start();
    EXPECT_EQ("", set(".7.1.1.0", SNMP_INTEGER, "30"));
    EXPECT_EQ("", set(".7.1.6.0", SNMP_INTEGER, "0"));
    // The value travels as a signed integer but lands in an unsigned field; 2000000000 fits both,
    // being below 2147483647.
    EXPECT_EQ("", set(".7.1.39.0", SNMP_INTEGER, "2000000000"));
    EXPECT_EQ("", set(".7.1.40.0", SNMP_INTEGER, "3"));
    EXPECT_EQ(30, daemon->block()._parm_sampling);
    EXPECT_EQ(2000000000u, daemon->block()._utilization_count);
    EXPECT_EQ("integer 3", get(".7.1.40.0"));
    EXPECT_EQ("integer 30", get(".7.1.1.0"));
}

TEST_F(MibTest, EarlierFailureDoesNotFailLaterReads)
{
    start();
    // There is no row 99, so this leaves -1 in the status that the threshold accessors share. The
    // read below must not take that leftover for a failure of its own.
    state->parm().getTxErrorCount(99);
    ASSERT_EQ(-1, state->parm().getOperationStatus());
    EXPECT_EQ("integer 5", get(".7.1.1.0"));
}

TEST_F(MibTest, WithoutTheDaemonThresholdsFailAndFixedValuesAnswer)
{
    start(false);
    EXPECT_EQ("", get(".7.1.1.0"));
    EXPECT_EQ("", get(".7.1.5.0"));
    // Without the block the answer is "not writable", although 10 is an acceptable value.
    EXPECT_EQ(SNMP_ERR_NOT_WRITABLE, set(".7.1.1.0", SNMP_INTEGER, "10"));
    EXPECT_EQ("string ", get(".7.2.3.0"));
    EXPECT_EQ("integer 0", get(".7.3.16.0"));
    // The number of interfaces comes from the device table and needs no block.
    EXPECT_EQ("integer 2", get(".5.1.0"));
    // get-next passes over the threshold objects that cannot answer
    SnmpObject* o = table().findNext(SnmpOid((root18 + ".7.1").c_str()));
    ASSERT_NE(nullptr, o);
    // The thresholds from .7.1.1.0 to .7.1.8.0 are passed over, and the walk stops at the first
    // fixed-value object.
    EXPECT_EQ(root18 + ".7.1.9.0", o->getOid().asString());
}

// The fixed-value parameters store nothing, so a set of one is refused and
// the object goes on answering its fixed value.
TEST_F(MibTest, FixedValueSetsAreRefusedAsNotWritable)
{
    start();
    const struct {
        const char* arcs;
        SNMP_TYPE type;
        const char* value;
        const char* shown;
    } cases[] = {
        {".7.1.9.0", SNMP_INTEGER, "5", "integer 0"},  {".7.1.11.0", SNMP_STRING, "5", "string "},
        {".7.1.75.0", SNMP_INTEGER, "1", "integer 0"}, {".7.2.1.0", SNMP_INTEGER, "5", "integer 0"},
        {".7.3.18.0", SNMP_STRING, "12", "string "},   {".7.4.12.0", SNMP_STRING, "1", "string "},
        {".7.5.2.0", SNMP_INTEGER, "-1", "integer 0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SNMP_ERR_NOT_WRITABLE, set(c.arcs, c.type, c.value)) << c.arcs;
        EXPECT_EQ(c.shown, get(c.arcs)) << c.arcs;
    }
}

TEST_F(MibTest, StatisticsTotalsSetTheBaselinesOfTheirDeltas)
{
    start();
    EXPECT_EQ("integer 20", get(".2.1.1.5.1"));   // no baseline: the whole count
    EXPECT_EQ("counter 20", get(".2.1.1.4.1"));
    root->dev(devLine("eth0", 100, 27, 3, 200, 40, 5) + devLine("eth1", 1, 2, 0, 3, 4, 0));
    EXPECT_EQ("integer 7", get(".2.1.1.5.1"));
    EXPECT_EQ("integer 7", get(".2.1.1.5.1"));   // a delta moves nothing
    EXPECT_EQ("integer 2", get(".2.1.1.5.2"));

    root->cfg("[Utilization]\nTxOkByte/eth0=4294967295\n");
    root->dev(devLine("eth0", 100, 27, 3, 200, 40, 5));
    EXPECT_EQ("integer 201", get(".2.1.1.14.1"));
    // eth1 has gone: its row answers nothing instead of a 0 baseline.
    EXPECT_EQ("", get(".2.1.1.2.2"));
    EXPECT_EQ(std::string::npos, root->cfg().find("TotalTxPacket/eth1"));
}

TEST_F(MibTest, DriverTableAndFrameTypes)
{
    start();
    EXPECT_EQ("integer 2", get(".1.1.1.1.2"));
    // Two interfaces give rows 1 and 2. Row 3 answers nothing, and neither does a column without
    // an index.
    EXPECT_EQ("", get(".1.1.1.1.3"));
    EXPECT_EQ("", get(".1.1.1.2"));
    // An empty value is still an answer, with its type word in front.
    EXPECT_EQ("octet ", get(".1.1.1.10.1"));
    // These columns take two indexes, the frame type and then the card. Only frame type 1 exists,
    // so .2.1 fails just as card 3 does.
    EXPECT_EQ("integer 1", get(".6.1.1.1.1.2"));
    EXPECT_EQ("integer 2", get(".6.1.1.2.1.2"));
    EXPECT_EQ("string Ethernet 802.3", get(".6.1.1.3.1.1"));
    EXPECT_EQ("", get(".6.1.1.1.2.1"));
    EXPECT_EQ("", get(".6.1.1.1.1.3"));
}

TEST_F(MibTest, WithoutInterfacesTheWalkStartsAtTheBoard)
{
    // Has to precede start(), which builds the state from the device table.
    root->dev("");
    start();
    SnmpObject* o = table().findNext(SnmpOid(root18.c_str()));
    ASSERT_NE(nullptr, o);
    // With no rows the column objects have nothing to answer, so the walk goes straight to the
    // first scalar, the interface count.
    EXPECT_EQ(root18 + ".5.1.0", o->getOid().asString());
    EXPECT_EQ(0, o->getValue().asInteger());
    o = table().findNext(SnmpOid((root18 + ".5.2.0").c_str()));
    ASSERT_NE(nullptr, o);
    // The frame-type columns under .6 are empty too, so the walk passes from .5 to .7.
    EXPECT_EQ(root18 + ".7.1.1.0", o->getOid().asString());
}

}   // namespace

namespace {

// The table built for one request answers it as the whole table does.
TEST_F(MibTest, TableBuiltForTheRequestAnswersAsTheWholeTable)
{
    start();
    // Objects live as long as the program: keep them reachable past exit.
    static std::vector<SnmpObjects*>* kept = new std::vector<SnmpObjects*>;
    const AgentSpec agent = makeAgentSpec("qxnicagt", "Network Interface Card", loadObjects);
    std::vector<std::string> requests{root18,
                                      ".1",
                                      ".1.3.6.1.4.1.47319.2.23.17.9",
                                      ".1.3.6.1.4.1.47319.2.23.19",
                                      root18 + ".0",
                                      root18 + ".1.1.1",
                                      root18 + ".1.1.1.5.1.7",
                                      root18 + ".1.1.1.99",
                                      root18 + ".6.1.1.3.1",
                                      root18 + ".6.1.1.1.1.2.5",
                                      root18 + ".7.1.38.0",
                                      root18 + ".7.1.38.1",
                                      root18 + ".7.5",
                                      root18 + ".9.1.1.10.2",
                                      root18 + ".4294967295"};
    SnmpOid walk(root18.c_str());
    while (SnmpObject* o = table().findNext(walk)) {
        walk = o->getOid();
        requests.push_back(walk.asString());
    }
    for (const std::string& r : requests) {
        for (const char* command : {"-n", "-g"}) {
            std::string full;
            SnmpOid request(r.c_str());
            SnmpObject* o = command[1] == 'n' ? table().findNext(request) : table().find(request, false);
            if (o != nullptr)
                full = std::string(o->getOid().asString()) + " " + o->getValue().asString();

            const char* argv[] = {"qxnicagt", command, r.c_str()};
            AgentRequest parsed;
            ASSERT_TRUE(parseArgs(agent, 3, const_cast<char**>(argv), &parsed));
            SnmpObjects* part = new SnmpObjects;
            kept->push_back(part);
            registerNicObjects(*part, parsed);
            std::string filtered;
            o = command[1] == 'n' ? part->findNext(request) : part->find(request, false);
            if (o != nullptr)
                filtered = std::string(o->getOid().asString()) + " " + o->getValue().asString();
            clearNicRequest();
            EXPECT_EQ(full, filtered) << command << " " << r;
            // A run builds only the object that answers (a get-next answers
            // while the table is built, and that object replays it).
            if (o != nullptr || command[1] == 'n') {
                EXPECT_LE(part->size(), 1u) << command << " " << r;
            }
        }
    }
}

}   // namespace
