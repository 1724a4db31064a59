/*
 * Runs the filtered event-log table in process and checks it through its object identifiers, from
 * filter file and log records to the values a manager would read. The fixture writes five known
 * records and a specification file under its own root, and get, next and set then go through the
 * table registered by loadObjects. The callbacks keep what they have read in file-scope state, so
 * a test that changes the log, the filter or the index file must call resetLogTable() before it
 * reads rows again; rows() does so itself. Most expectations are positions in LOG, counted from 0,
 * while table rows count from 1.
 */
#include "callbacks.h"

#include "agent.h"
#include "agenttable.h"
#include "qxevtapi.h"
#include "qxpaths.h"
#include "qxtest.h"
#include "registry.h"
#include "subtrees.h"
#include "tableprobe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

const std::string MIB = ".1.3.6.1.4.1.47319.2.23.29";

// The three record fields that a filter compares; the low nibble of data1 is the offset.
struct Kind {
    uint8_t type, trigger, data1;
};

// The log of every test: kinds chosen so that each filter tells them apart.
const Kind LOG[] = {
    {0x01, 0x01, 0x00},   // temperature, offset 0
    {0x07, 0x6F, 0x01},   // processor thermal trip
    {0x07, 0x04, 0x01},   // processor predictive failure
    {0x07, 0x6F, 0xA0},   // processor, offset 0 in the low nibble
    {0x99, 0x01, 0x02},   // not described
};

class SelAgent : public ::testing::Test {
protected:
    // Registration happens once for the suite: the table holds callbacks, and these look up the
    // log and the filter when they are asked.
    static void SetUpTestSuite() { ASSERT_TRUE(qxtest::loadAgentTable(loadObjects)); }

    void SetUp() override
    {
        root.write(kEventSpecFile, qxtest::readFile(QX_EVTSPEC_SOURCE));
        // Each record is one second later than the one before, so LOG[n] has the time 1700000000 +
        // n and a row can be traced back to its record.
        uint32_t when = 1700000000;
        for (const Kind& k : LOG) {
            Sel s;
            memset(&s, 0, sizeof s);
            s.recordType = 2;
            s.eventVersion = 3;
            s.sensorType = k.type;
            s.eventTrigger = k.trigger;
            s.eventData1 = k.data1;
            s.timestamp = when++;
            ASSERT_EQ(QXEL_WriteEvent(&s, "text!of!record"), 0);
        }
        resetLogTable();
    }

    // Runs before root is destroyed, so the descriptor of the stored index is closed and the
    // parsed specification dropped while the fixture's files still exist.
    void TearDown() override { resetLogTable(); }

    std::string get(const std::string& oid) { return qxtest::tableGet(oid); }
    std::string next(const std::string& oid) { return qxtest::tableNext(oid); }
    std::string set(const std::string& oid, int v) { return qxtest::tableSet(oid, v); }

    // Positions in LOG of the rows the table shows.
    std::vector<unsigned> rows()
    {
        // Acts as the start of a new run. Without it ensureSelIndex() would return the index built
        // before the caller's last change.
        resetLogTable();
        std::vector<unsigned> out;
        int n = atoi(get(MIB + ".5.0").c_str());
        for (int r = 1; r <= n; ++r)
            out.push_back(static_cast<unsigned>(atoi(get(MIB + ".6.1.14." + std::to_string(r)).c_str())));
        return out;
    }

    qxtest::FixtureRoot root;
};

TEST_F(SelAgent, TablePassesTheChecksOfEveryAgentTable)
{
    // Sensor 0 means any, so all five records become rows; without this file the table would have
    // none.
    root.write(kSelFilterFile, "[Criterion]\nsensor=0\n");
    qxtest::expectAgentTable(QX_SUBTREE_QXSELAGT, loadObjects);
}

TEST_F(SelAgent, FiltersSelectWhatTheySay)
{
    struct Case {
        const char* file;   // nullptr: no filter file
        std::vector<unsigned> rows;
    };
    // A trigger of 111 is 0x6F, which LOG[1] and LOG[3] carry. An offset of 16 is nonzero and so
    // is compared by its low nibble, 0, which matches data1 0x00 and 0xA0; 256 is cut to its low
    // byte, 0, and so means any.
    const Case cases[] = {
        {nullptr, {}},                                // a fresh install selects nothing
        {"[Criterion]\ntrigger=0\noffset=0\n", {}},   // nor does a missing sensor
        {"[Criterion]\nsensor=7\n", {1, 2, 3}},       // missing trigger and offset: any
        {"[Criterion]\nsensor=0\ntrigger=0\noffset=0\n", {0, 1, 2, 3, 4}},
        {"[Criterion]\nsensor=0\ntrigger=111\n", {1, 3}},
        {"[Criterion]\nsensor=7\ntrigger=111\noffset=1\n", {1}},
        {"[Criterion]\nsensor=0\noffset=16\n", {0, 3}},             // low nibble 0, not "any"
        {"[Criterion]\nsensor=0\noffset=256\n", {0, 1, 2, 3, 4}},   // stored as 0
        {"[Criterion]\nsensor=255\n", {}},
    };
    for (const Case& c : cases) {
        std::string path = root.file(kSelFilterFile);
        // Removes the file of the case before, so that the nullptr case really runs without one.
        // For the first case there is nothing to remove and the result does not matter.
        unlink(path.c_str());
        if (c.file != nullptr)
            root.write(kSelFilterFile, c.file);
        EXPECT_EQ(rows(), c.rows) << (c.file ? c.file : "no file");
    }
}

TEST_F(SelAgent, FilterObjectsReadTheDefaultsOfTheBuildAndStoreSets)
{
    EXPECT_EQ(get(MIB + ".7.0"), "255");
    EXPECT_EQ(get(MIB + ".8.0"), "0");
    EXPECT_EQ(get(MIB + ".9.0"), "0");
    EXPECT_EQ(rows(), std::vector<unsigned>{});
    // An empty answer is success. Sensor 7 leaves LOG[1] to LOG[3], and offset 1 then drops
    // LOG[3], whose low nibble is 0.
    EXPECT_EQ(set(MIB + ".7.0", 7), "");
    EXPECT_EQ(set(MIB + ".9.0", 1), "");
    // Needs no reset, since the filter getters read the file on each call.
    EXPECT_EQ(get(MIB + ".7.0"), "7");
    EXPECT_EQ(get(MIB + ".8.0"), "0");
    EXPECT_EQ(rows(), (std::vector<unsigned>{1, 2}));
}

TEST_F(SelAgent, AFilterThatCannotBeStoredIsCommitFailed)
{
    qxtest::makeDirs(root.file(kSelFilterFile));   // a directory in the file's place
    EXPECT_EQ(set(MIB + ".8.0", 5), SNMP_ERR_COMMIT_FAILED);
}

TEST_F(SelAgent, RowsCarryTheRecordTextPositionAndSeverity)
{
    root.write(kSelFilterFile, "[Criterion]\nsensor=7\n");
    resetLogTable();
    EXPECT_EQ(get(MIB + ".5.0"), "3");
    EXPECT_EQ(get(MIB + ".6.1.1.1"), "1");
    EXPECT_EQ(get(MIB + ".6.1.8.1"), "7");
    EXPECT_EQ(get(MIB + ".6.1.10.2"), "4");
    // The whole data byte, 0xA0, is shown, not just the offset nibble that the filter uses.
    EXPECT_EQ(get(MIB + ".6.1.11.3"), "160");
    EXPECT_EQ(get(MIB + ".6.1.14.1"), "1");   // one record before it
    EXPECT_EQ(get(MIB + ".6.1.15.1"), "text!of!record");
    EXPECT_EQ(get(MIB + ".6.1.16.1"), "Critical");
    EXPECT_EQ(get(MIB + ".6.1.16.2"), "Warning");
    EXPECT_EQ(get(MIB + ".6.1.4.1"), "1700000001");
    EXPECT_EQ(get(MIB + ".6.1.1.4"), "<none>");
    // Row 3 of column 16 is the last cell of the table, so the walk leaves it for the first filter
    // object.
    EXPECT_EQ(next(MIB + ".6.1.16.3"), MIB + ".7.0");
    EXPECT_EQ(get(MIB + ".10.0"), "/usr/qxserver/etc/evtlog.dat");
}

TEST_F(SelAgent, SeveritiesStayEmptyWithoutTheSpecificationFile)
{
    root.write(kSelFilterFile, "[Criterion]\nsensor=0\n");
    std::string evtspec = root.file(kEventSpecFile);
    unlink(evtspec.c_str());
    resetLogTable();
    EXPECT_EQ(get(MIB + ".6.1.16.2"), "");
    EXPECT_EQ(get(MIB + ".6.1.16.5"), "");
}

// Many records of few kinds: each row still carries the severity of its own
// kind, told apart by sensor type, trigger (format 3 values) and offset.
TEST_F(SelAgent, EachRowHasTheSeverityOfItsOwnKind)
{
    root.write(kEventSpecFile,
               "[SensorType 0x01]\n[EvtTrigger 0x01]\n[Offset 0x00]\nSeverity=Info\n[Offset 0x02]\nSeverity=Major\n"
               "[EvtTrigger 0x6F]\n[Offset 0x00]\nSeverity=Minor\n"
               "[SensorType 0x02]\n[EvtTrigger 0x01]\n[Offset 0x00]\nSeverity=Low\n");
    root.write(kSelFilterFile, "[Criterion]\nsensor=0\n");
    // Drops the fixture's five records, so that want[0] becomes row 1.
    ASSERT_EQ(QXEL_ClearEventLog(), 0);
    struct Row {
        uint8_t version, type, trigger, data1;
        const char* severity;
    };
    // Data 0x10 has offset 0 and so is Info, and trigger 0xE7 in format 2 finds the same section
    // as 0x6F in format 3. Offset 0x03 has no section: its row must be empty and not keep the
    // Major of the row before it.
    const Row want[] = {
        {3, 0x01, 0x01, 0x00, "Info"},  {3, 0x01, 0x01, 0x02, "Major"}, {3, 0x01, 0x01, 0x10, "Info"},
        {3, 0x01, 0x6F, 0x00, "Minor"}, {2, 0x01, 0xE7, 0x00, "Minor"}, {3, 0x02, 0x01, 0x00, "Low"},
        {3, 0x01, 0x01, 0x02, "Major"}, {3, 0x01, 0x01, 0x03, ""},      {3, 0x01, 0x01, 0x00, "Info"},
    };
    for (const Row& w : want) {
        Sel s;
        memset(&s, 0, sizeof s);
        s.eventVersion = w.version;
        s.sensorType = w.type;
        s.eventTrigger = w.trigger;
        s.eventData1 = w.data1;
        ASSERT_EQ(QXEL_WriteEvent(&s, nullptr), 0);
    }
    resetLogTable();
    ASSERT_EQ(get(MIB + ".5.0"), std::to_string(sizeof want / sizeof want[0]));
    for (size_t r = 0; r < sizeof want / sizeof want[0]; ++r)
        EXPECT_EQ(get(MIB + ".6.1.16." + std::to_string(r + 1)), want[r].severity) << "row " << r + 1;
}

TEST_F(SelAgent, TimeStampsWithTheTopBitAreNegativeAndTextsEndAtALineBreak)
{
    ASSERT_EQ(QXEL_ClearEventLog(), 0);
    Sel s;
    memset(&s, 0, sizeof s);
    s.timestamp = 0x80000001u;
    s.sensorType = 1;
    ASSERT_EQ(QXEL_WriteEvent(&s, "first line\nsecond line"), 0);
    root.write(kSelFilterFile, "[Criterion]\nsensor=1\n");
    resetLogTable();
    // The column is a signed 32-bit integer: 0x80000001 is 2147483649, less 4294967296 gives
    // -2147483647.
    EXPECT_EQ(get(MIB + ".6.1.4.1"), "-2147483647");
    EXPECT_EQ(get(MIB + ".6.1.15.1"), "first line");
}

TEST_F(SelAgent, VersionFromTheRegistry)
{
    // Missing: both getters fail alone and a walk goes on past them.
    EXPECT_EQ(get(MIB + ".1.0"), "<none>");
    EXPECT_EQ(get(MIB + ".2.0"), "<none>");
    EXPECT_EQ(next(MIB), MIB + ".3.0");

    const char full[] = "3.7";
    ASSERT_EQ(SetRegData("SOFTWARE\\Quenmark\\Porlavix=Version", full, sizeof full), 0u);
    EXPECT_EQ(get(MIB + ".1.0"), "3");
    EXPECT_EQ(get(MIB + ".2.0"), "7");

    // One token only: the first getter finds it, the second has no token at index 1 and fails, so
    // the walk skips .2.0.
    const char shortValue[] = "5";
    ASSERT_EQ(SetRegData("SOFTWARE\\Quenmark\\Porlavix=Version", shortValue, sizeof shortValue), 0u);
    EXPECT_EQ(get(MIB + ".1.0"), "5");
    EXPECT_EQ(get(MIB + ".2.0"), "<none>");
    EXPECT_EQ(next(MIB + ".1.0"), MIB + ".3.0");
}

// The rows a run finds through the stored index are those of the log and
// the filter as they are now: each step changes one of them between runs.
TEST_F(SelAgent, StoredIndexFollowsTheLogAndTheFilter)
{
    auto append = [](const Kind& k, const char* text) {
        Sel s;
        memset(&s, 0, sizeof s);
        s.eventVersion = 3;
        s.sensorType = k.type;
        s.eventTrigger = k.trigger;
        s.eventData1 = k.data1;
        s.timestamp = 1700000000;
        return QXEL_WriteEvent(&s, text);
    };
    root.write(kSelFilterFile, "[Criterion]\nsensor=7\n");
    ASSERT_EQ(rows(), (std::vector<unsigned>{1, 2, 3}));
    struct stat st;
    // The first walk must have stored its index, or the steps below would not start from a stored
    // one.
    ASSERT_EQ(stat(root.file(kSelIndexFile).c_str(), &st), 0);

    struct Step {
        const char* what;
        // Returns void because ASSERT macros need it; a failed one leaves only the lambda, and the
        // loop still checks the step's rows.
        std::function<void()> change;
        std::vector<unsigned> rows;
        const char* firstText;
    };
    // The steps build on each other, so their order matters. The first makes six records, and the
    // second refills to six, so the count alone cannot show the change. The altered position 4
    // lies within the log and the header checksum does not cover it: only the check of the record
    // against the filter rejects it, and the walk then finds 5 again. In the last step a directory
    // blocks the store, and the rows come from the positions held in memory.
    const Step steps[] = {
        {"a record appended", [&] { ASSERT_EQ(append(LOG[1], "appended"), 0); }, {1, 2, 3, 5}, "text!of!record"},
        {"cleared and refilled to the same count",
         [&] {
             ASSERT_EQ(QXEL_ClearEventLog(), 0);
             for (int i = 0; i < 6; ++i)
                 ASSERT_EQ(append(LOG[i % 2 == 0 ? 1 : 0], "refilled"), 0);
         },
         {0, 2, 4},
         "refilled"},
        {"another filter", [&] { root.write(kSelFilterFile, "[Criterion]\nsensor=1\n"); }, {1, 3, 5}, "refilled"},
        {"an index whose last position names a record of another kind",
         [&] {
             std::string data = root.read(kSelIndexFile);
             // Guards the subtraction below, which would wrap for a shorter file.
             ASSERT_GE(data.size(), 4u);
             const uint32_t otherKind = 4;   // a record of sensor type 7, past the row's own place
             data.replace(data.size() - 4, 4, std::string(reinterpret_cast<const char*>(&otherKind), 4));
             root.write(kSelIndexFile, data);
         },
         {1, 3, 5},
         "refilled"},
        {"a damaged index", [&] { root.write(kSelIndexFile, "QLSI garbage"); }, {1, 3, 5}, "refilled"},
        {"an index that cannot be stored",
         [&] {
             unlink(root.file(kSelIndexFile).c_str());
             qxtest::makeDirs(root.file(kSelIndexFile));
             ASSERT_EQ(append(LOG[0], "last"), 0);
         },
         {1, 3, 5, 6},
         "refilled"},
    };
    for (const Step& step : steps) {
        step.change();
        EXPECT_EQ(rows(), step.rows) << step.what;
        // The text tells a refilled record from an old one at the same position, which the row
        // positions alone could not.
        EXPECT_EQ(get(MIB + ".6.1.15.1"), step.firstText) << step.what;
    }
}

}   // namespace
