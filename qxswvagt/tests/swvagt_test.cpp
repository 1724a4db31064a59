// The agent's table over a fixture root, in process.
#include "swvagt.h"

#include "agenttable.h"
#include "drivers.h"
#include "subtrees.h"
#include "swvtest.h"
#include "tableprobe.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string MIB = QX_SUBTREE_QXSWVAGT;

// Gives each table known rows. The second history record has an empty size and file date, for the
// case of a date that cannot be converted.
void files(const qxtest::FixtureRoot& root)
{
    swvtest::standardTree(root);
    root.write(kSwaBiosFile, "[BIOSInfo]\nCount=2\n0=System BIOS,1,A08,System BIOS\n1=BMC,0,B.02.15,BMC\n");
    root.write(kSwaHistoryFile,
               "[RHLog]\nCount=2\n0=e100.o,600,7/4/2001 13:05,4,1,600 7/4/2001 13:05,9/1/2026 17:00,3\n"
               "1=QX Tarvane SNMP Agents,,,,1,3.6,9/1/2026 17:00,1\n");
    root.write(kSnmpdConfigFile, "pass .1.3.6.1.4.1.47319.2.23.24 /usr/qxserver/bin/qxswvagt\n");
}

// The value of a get, as text or as hex bytes, "(none)" when nothing answers.
std::string get(const std::string& oid)
{
    // Each get starts from the files as they are now, not from what an earlier get has cached.
    resetSwvAgent();
    SnmpObject* o = objects.find(SnmpOid(oid.c_str()), false);
    if (o == nullptr)
        return "(none)";
    SnmpValue& v = o->getValue();
    // Bytes are joined in decimal. The first byte of a date is the year less 1900, so 7/4/2001
    // 13:05 reads "101 7 4 13 5 0".
    if (v.getType() == SNMP_OCTET_STRING) {
        std::string hex;
        for (unsigned i = 0; i < v.getLength(); ++i)
            hex += (i ? " " : "") + std::to_string(v.getBytes()[i]);
        return hex;
    }
    return v.asString();
}

TEST(SwvAgent, TableIsOrderedAndWalksToTheEnd)
{
    qxtest::FixtureRoot root;
    files(root);
    resetSwvAgent();
    qxtest::expectAgentTable(QX_SUBTREE_QXSWVAGT, loadObjects);
}

TEST(SwvAgent, RowsOfEveryTable)
{
    qxtest::FixtureRoot root;
    // File times are shown in local time, so the zone is fixed: 1000000000, for example, is
    // 01:46:40 on 9/9/2001 in UTC.
    qxtest::TimeZone utc("UTC");
    files(root);
    // The fields of a row fill the columns from 2 on: name, 4321, date, 4 and so forth. Row 1 has
    // an empty version between two semicolons, and row 2 has too few fields to be served although
    // total counts it.
    root.write(kSwvCacheFile, "[Software]\ntotal=3\n0=qxswvagt;4321;126 9 1 17 0 5;4;1;3.6;Agent;\n"
                              "1=qxswvsvc;99;101 9 9 1 46 40;1;2;;Daemon;\n2=short;1;\n");
    // The table is global and outlives a test, so entries loaded by an earlier test are dropped
    // first.
    objects.clear();
    ASSERT_TRUE(qxtest::loadAgentTable(loadObjects));
    // Dates from the cache and the driver table have seven bytes, those of the history six. Row
    // numbers start at 0, so with three drivers row 3 is the first that must not answer.
    const struct {
        const char* arcs;
        const char* value;
    } cases[] = {
        {".1.1.0", "1"},
        {".2.1.1.2.0", "qxswvagt"},
        {".2.1.1.4.0", "126 9 1 17 0 5 0"},
        {".2.1.1.5.0", "4"},
        // An empty version: the description takes its place, an empty field follows.
        {".2.1.1.7.1", "Daemon"},
        {".2.1.1.8.1", ""},
        {".2.1.1.2.2", "(none)"},   // fewer than seven fields
        {".3.1.1.1.0", "0"},
        {".3.1.1.2.0", "aic7xxx.o"},
        {".3.1.1.3.0", "1200"},
        {".3.1.1.4.0", "101 9 9 1 46 40 0"},
        {".3.1.1.5.2", "4"},
        {".3.1.1.6.1", "3"},
        {".3.1.1.7.0", "2.4.2-2"},
        {".3.1.1.8.2", "Network Interface Card Driver"},
        {".3.1.1.2.3", "(none)"},
        {".4.1.1.2.1", "BMC"},
        {".4.1.1.3.0", "1"},
        {".4.1.1.4.1", "B.02.15"},
        {".4.1.1.5.0", "System BIOS"},
        {".5.1.1.2.0", "e100.o"},
        {".5.1.1.4.0", "101 7 4 13 5 0"},
        {".5.1.1.4.1", "0 0 0 0 0 0"},   // empty file date
        {".5.1.1.6.1", "1"},
        {".5.1.1.7.0", "1"},
        {".5.1.1.8.1", "3.6"},
        {".5.1.1.9.0", "126 9 1 17 0 0"},
        {".7.0", "1"},
        {".8.0", "17"},
        {".9.0", "0"},
        {".10.0", "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(get(MIB + c.arcs), c.value) << c.arcs;
}

// Works on the object directly, so that the return value, the error word and the log line can each
// be checked.
TEST(SwvAgent, AWrongGuardIsRefusedAndLoggedWithTheRightOne)
{
    qxtest::FixtureRoot root;
    files(root);
    objects.clear();
    ASSERT_TRUE(qxtest::loadAgentTable(loadObjects));
    const struct {
        const char* arcs;
        const char* end;
    } cases[] = {{".9.0", " to force manual polling."}, {".10.0", " to erase log file."}};
    for (const auto& c : cases) {
        // A fresh capture for each object keeps the message of one from passing for that of the
        // other.
        qxtest::LogCapture logs;
        const std::string oid = MIB + c.arcs;
        SnmpObject* o = objects.find(SnmpOid(oid.c_str()), true);
        ASSERT_NE(o, nullptr);
        SnmpValue v(SNMP_READWRITE, SNMP_INTEGER);
        // One above the guard value: 19283747 is a valid integer, so only the guard comparison can
        // refuse it.
        ASSERT_TRUE(v.setValue(kSwvGuardValue + 1));
        // Clears the error word, so that the one read below must come from this set.
        snmpSetError(nullptr);
        EXPECT_FALSE(o->setValue(v));
        EXPECT_STREQ(snmpSetErrorWord(), SNMP_ERR_WRONG_VALUE);
        EXPECT_TRUE(qxtest::LogCapture::has("SET operation in " + oid + " attribute failed. Correct value is " +
                                            std::to_string(kSwvGuardValue) + c.end))
            << c.arcs;
    }
}

// A service whose recorded PID is stale: a polling value is stored all the
// same (the service reads it when it starts) and the set succeeds, with the
// missed signal logged; a poll or an erase, which stores nothing, cannot
// happen and says so.
TEST(SwvAgent, AStaleServiceTakesPollingValuesButNoPollOrErase)
{
    qxtest::FixtureRoot root;
    files(root);
    // No process 999999 is listed in the fixture, so the signal cannot be delivered.
    root.write(kSwaPollingFile, "[Polling]\nState=1\nTime=17\nPID=999999\n");
    objects.clear();
    ASSERT_TRUE(qxtest::loadAgentTable(loadObjects));
    // The cases run in order on one file, each starting from what the last one left: State=0 from
    // the first is still expected in the other three.
    const struct {
        const char* arcs;
        int value;
        const char* answer;
        const char* file;
        const char* key;
    } cases[] = {
        {".7.0", 0, "", "[Polling]\nState=0\nTime=17\nPID=999999\n", "State"},
        {".8.0", 25, "", "[Polling]\nState=0\nTime=25\nPID=999999\n", "Time"},
        {".9.0", kSwvGuardValue, "commit-failed", "[Polling]\nState=0\nTime=25\nPID=999999\n", nullptr},
        {".10.0", kSwvGuardValue, "commit-failed", "[Polling]\nState=0\nTime=25\nPID=999999\n", nullptr},
    };
    for (const auto& c : cases) {
        qxtest::LogCapture logs;
        EXPECT_EQ(qxtest::tableSet(MIB + c.arcs, c.value), c.answer) << c.arcs;
        // The whole file is compared, so a set must also keep the other key and the PID, and a
        // refused poll or erase must leave every byte as it was.
        EXPECT_EQ(root.read(kSwaPollingFile), c.file) << c.arcs;
        EXPECT_TRUE(qxtest::LogCapture::has("cannot signal qxswvsvc (recorded PID 999999)")) << c.arcs;
        // The poll and the erase have no key, since they store nothing.
        if (c.key != nullptr) {
            EXPECT_TRUE(qxtest::LogCapture::has(
                std::string(c.key) + " stored, but qxswvsvc was not told: it reads the value when it starts"))
                << c.arcs;
        }
    }
}

// A count far beyond the rows a file holds (a damaged or hand-edited file)
// must not have a get-next try every row it names while snmpd waits.
TEST(SwvAgent, ACountBeyondTheFileEndsTheColumnAtOnce)
{
    qxtest::FixtureRoot root;
    files(root);
    // Each file claims 2000000 rows but holds only row 0. The query starts at row 5, which the
    // count allows and the file lacks, and must go straight to row 0 of the next column.
    const struct {
        const char* file;
        const char* text;
        const char* lastRow;
        const char* nextColumn;
    } cases[] = {
        {kSwvCacheFile, "[Software]\ntotal=2000000\n0=qxswvagt;4321;126 9 1 17 0 5;4;1;3.6;Agent;\n", ".2.1.1.2.5",
         ".2.1.1.3.0"},
        {kSwaBiosFile, "[BIOSInfo]\nCount=2000000\n0=System BIOS,1,A08,System BIOS\n", ".4.1.1.2.5", ".4.1.1.3.0"},
        {kSwaHistoryFile, "[RHLog]\nCount=2000000\n0=QX Tarvane SNMP Agents,,,,1,3.6,9/1/2026 17:00,1\n", ".5.1.1.2.5",
         ".5.1.1.3.0"},
    };
    for (const auto& c : cases) {
        root.write(c.file, c.text);
        objects.clear();
        ASSERT_TRUE(qxtest::loadAgentTable(loadObjects));
        // Drops what was read for the previous case, so that the count just written is the one in
        // use.
        resetSwvAgent();
        const long long start = monotonicMs();
        // The time limit is the point of the test: trying nearly two million absent rows one by
        // one would give the same answer, only far too late.
        EXPECT_EQ(qxtest::tableNext(MIB + c.lastRow), MIB + c.nextColumn) << c.file;
        EXPECT_LT(monotonicMs() - start, 1000) << c.file;
    }
}

}   // namespace
