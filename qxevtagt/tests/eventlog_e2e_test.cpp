// The event log agent and the SEL parse-log agent as snmpd runs them, over
// a log written with qxplatform, with the collector running as a program.
#include "qxevtapi.h"
#include "qxpaths.h"
#include "qxtest.h"
#include "snmp_peer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Runs both agents under a private snmpd and checks what a manager sees through walk, get and set.
// Each test starts from the three records that SetUp adds to the log in its own fixture root, and
// the expected rows follow from the fields of those records. The event log agent answers its
// scalars and row numbers by itself but takes the other table columns from the collector, so
// startCollector() has to come before a walk that expects them. The parse-log agent is tested with
// no collector running.
const std::string EVT = ".1.3.6.1.4.1.47319.2.23.19";
const std::string SEL = ".1.3.6.1.4.1.47319.2.23.29";
const int GUARD = 1163018579;

using qxharness::findVarBind;
using qxharness::valueOf;

class EventLogThroughSnmpd : public ::testing::Test {
protected:
    void SetUp() override
    {
        root.write(kEventSpecFile, qxtest::readFile(QX_EVTSPEC_SOURCE));
        // qxplatform in add() and the agents under snmpd get the same environment, so they work on
        // one log, and the expected dates do not depend on the machine's time zone.
        env = {{"QX_ROOT", root.path()}, {"TZ", "UTC"}};
        // Temperature below threshold on the baseboard; a processor thermal
        // trip in format 2; a kind the file does not describe.
        add({"type=1", "number=0x30", "trigger=1", "data1=0", "data2=41", "data3=45", "time=1700000000"});
        add({"type=7", "number=0x60", "trigger=0xE7", "data1=1", "version=2", "time=1700000061"});
        add({"type=0x99", "number=1", "trigger=1", "data1=2", "time=1700000122", "--text", "a!b"});
    }

    void TearDown() override
    {
        // The agents go before the collector they ask. stopCollector() also runs here when the
        // test has already stopped the collector or never started it.
        snmpd.stop();
        stopCollector();
    }

    void add(std::vector<std::string> fields)
    {
        std::vector<std::string> argv = {QXPLATFORM_PROGRAM, "sel", "add"};
        argv.insert(argv.end(), fields.begin(), fields.end());
        qxharness::ProcessResult r = qxharness::runProcess(argv, env);
        // A failed ASSERT leaves only add(), not its caller; googletest then skips the test body
        // because SetUp recorded a fatal failure.
        ASSERT_EQ(r.status, 0) << r.err;
    }

    void startCollector()
    {
        ASSERT_TRUE(collector.start(QXEVCSVC_PROGRAM, {}, "", {{"TZ", "UTC"}}));
        // A started program may not be listening yet, and a walk made before the socket exists
        // would skip the collector's columns.
        ASSERT_TRUE(root.waitForPath(kCollectorSocket)) << "the collector did not start";
    }

    void stopCollector() { collector.stop(); }

    void startSnmpd()
    {
        ASSERT_TRUE(snmpd.start({{EVT, QXEVTAGT_PROGRAM}, {SEL, QXSELAGT_PROGRAM}}, env)) << snmpd.error();
    }

    // Entries left in the fixture's /tmp by the agents.
    std::vector<std::string> leftInTmp()
    {
        // Only names that begin with the eight characters of "qxevtagt" count; a directory that
        // cannot be opened gives an empty list.
        std::vector<std::string> names;
        DIR* d = opendir((root.path() + "/tmp").c_str());
        while (d != nullptr) {
            struct dirent* e = readdir(d);
            if (e == nullptr)
                break;
            if (strncmp(e->d_name, "qxevtagt", 8) == 0)
                names.push_back(e->d_name);
        }
        if (d != nullptr)
            closedir(d);
        return names;
    }

    qxtest::FixtureRoot root;
    qxharness::Environment env;
    qxharness::PrivateSnmpd snmpd;
    qxtest::ForegroundProgram collector;
};

TEST_F(EventLogThroughSnmpd, WalkEraseAndACollectorThatIsDown)
{
    QX_REQUIRE_SNMPD();
    startCollector();
    startSnmpd();

    qxharness::SnmpResult walk = snmpd.walk(EVT);
    ASSERT_EQ(walk.status, 0) << walk.err;
    const auto& rows = walk.rows;
    EXPECT_EQ(valueOf(rows, EVT + ".1.1.0"), "2");
    EXPECT_EQ(valueOf(rows, EVT + ".5.6.0"), "3");
    EXPECT_EQ(valueOf(rows, EVT + ".5.1.0"), "0");
    const qxharness::VarBind* erased = findVarBind(rows, EVT + ".5.2.0");
    ASSERT_NE(erased, nullptr);
    EXPECT_EQ(erased->type, "Hex-STRING");
    EXPECT_EQ(erased->value, "00 00 00 00");

    // Six bytes: year less 1900, month, day, hour, minute, second. 0x7B is 123, hence 2023; 0x0B
    // is November and 0x16 is 22 hours.
    const qxharness::VarBind* date = findVarBind(rows, EVT + ".5.5.1.2.1");
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->type, "Hex-STRING");
    EXPECT_EQ(date->value, "7B 0B 0E 16 0D 14");   // 2023-11-14 22:13:20
    // 61 seconds after the first record: minute 0x0E is 14 and second 0x15 is 21.
    EXPECT_EQ(valueOf(rows, EVT + ".5.5.1.2.2"), "7B 0B 0E 16 0E 15");
    EXPECT_EQ(valueOf(rows, EVT + ".5.5.1.1.3"), "3");
    // The placeholders stay in the text; their values stand in columns 5 to 7: the sensor name for
    // %1, 41 from data2 for %2 and 45 from data3 for %3.
    EXPECT_EQ(valueOf(rows, EVT + ".5.5.1.3.1"),
              "Temperature %1 fell below its lower non-critical threshold: reading %2, threshold %3 degrees C");
    // Added in format 2 with trigger 0xE7; the file describes this kind under the format 3 trigger
    // 0x6F, so the text shows that the record was converted before the lookup.
    EXPECT_EQ(valueOf(rows, EVT + ".5.5.1.3.2"), "Processor %1 thermal trip");
    // A kind without a description still gets its row, with fixed texts where the description
    // would be.
    EXPECT_EQ(valueOf(rows, EVT + ".5.5.1.3.3"), "[No String]");
    EXPECT_EQ(valueOf(rows, EVT + ".5.5.1.4.1"), "1.3.6.1.4.1.47319.2.23.9.1001");
    EXPECT_EQ(valueOf(rows, EVT + ".5.5.1.4.3"), "[No TrapID]");
    EXPECT_EQ(valueOf(rows, EVT + ".5.5.1.5.1"), "[Baseboard Temp]");
    EXPECT_EQ(valueOf(rows, EVT + ".5.5.1.6.1"), "41");
    EXPECT_EQ(valueOf(rows, EVT + ".5.5.1.7.1"), "45");
    EXPECT_EQ(valueOf(rows, EVT + ".5.5.1.5.2"), "[Processor 1]");
    EXPECT_EQ(valueOf(rows, EVT + ".5.5.1.12.3"), "[No Varbind]");
    EXPECT_EQ(findVarBind(rows, EVT + ".5.5.1.1.4"), nullptr);
    EXPECT_TRUE(leftInTmp().empty());

    // Erase: the wrong guard is refused and the log stays, the right one clears.
    qxharness::SnmpResult wrong = snmpd.set(EVT + ".5.4.0", 'i', "12345");
    EXPECT_NE(wrong.status, 0);
    // Both streams are searched, so the check does not depend on where the tool prints the error.
    EXPECT_NE((wrong.out + wrong.err).find("wrongValue"), std::string::npos) << wrong.out << wrong.err;
    // at(0) throws when the get brought no row, which fails the test instead of reading past the
    // end.
    EXPECT_EQ(snmpd.get(EVT + ".5.6.0").rows.at(0).value, "3");
    qxharness::SnmpResult right = snmpd.set(EVT + ".5.4.0", 'i', std::to_string(GUARD));
    EXPECT_EQ(right.status, 0) << right.out << right.err;
    EXPECT_EQ(snmpd.get(EVT + ".5.6.0").rows.at(0).value, "0");

    // 128 of 512 slots.
    for (int i = 0; i < 128; ++i) {
        // The erase left the log empty, so these records alone count: 128 * 100 / 512 is 25.
        Sel s;
        memset(&s, 0, sizeof s);
        s.sensorType = 1;
        ASSERT_EQ(QXEL_WriteEvent(&s, nullptr), 0);
    }
    EXPECT_EQ(snmpd.get(EVT + ".5.1.0").rows.at(0).value, "25");

    // With the collector down the scalars answer and the table is skipped
    // at once (its socket is gone, nothing to wait for).
    stopCollector();
    auto start = std::chrono::steady_clock::now();
    qxharness::SnmpResult down = snmpd.walk(EVT);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(down.status, 0) << down.err;
    // The count and the index column need only the log, so they answer for all 128 rows, while the
    // text column is absent.
    EXPECT_EQ(valueOf(down.rows, EVT + ".5.6.0"), "128");
    EXPECT_EQ(valueOf(down.rows, EVT + ".5.5.1.1.128"), "128");
    EXPECT_EQ(findVarBind(down.rows, EVT + ".5.5.1.3.1"), nullptr);
    EXPECT_LT(ms, 10000);
    EXPECT_TRUE(leftInTmp().empty());
}

TEST_F(EventLogThroughSnmpd, SelParseLogWalkAndFilters)
{
    QX_REQUIRE_SNMPD();
    startSnmpd();

    // No filter file: a fresh install shows no rows until a sensor is chosen.
    qxharness::SnmpResult none = snmpd.walk(SEL);
    ASSERT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(valueOf(none.rows, SEL + ".5.0"), "0");
    EXPECT_EQ(findVarBind(none.rows, SEL + ".6.1.1.1"), nullptr);
    EXPECT_EQ(valueOf(none.rows, SEL + ".7.0"), "255");
    EXPECT_EQ(valueOf(none.rows, SEL + ".8.0"), "0");
    EXPECT_EQ(valueOf(none.rows, SEL + ".9.0"), "0");

    // Sensor 0: every record.
    ASSERT_EQ(snmpd.set(SEL + ".7.0", 'i', "0").status, 0);
    qxharness::SnmpResult all = snmpd.walk(SEL);
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(valueOf(all.rows, SEL + ".5.0"), "3");
    EXPECT_EQ(valueOf(all.rows, SEL + ".6.1.8.1"), "1");
    EXPECT_EQ(valueOf(all.rows, SEL + ".6.1.10.2"), "231");   // as read: 0xE7
    // The raw columns keep the record as it was added, trigger 231 and format 2; only the severity
    // lookup uses the converted trigger.
    EXPECT_EQ(valueOf(all.rows, SEL + ".6.1.7.2"), "2");
    EXPECT_EQ(valueOf(all.rows, SEL + ".6.1.16.1"), "Warning");
    EXPECT_EQ(valueOf(all.rows, SEL + ".6.1.16.2"), "Critical");   // found under 0x6F
    EXPECT_EQ(valueOf(all.rows, SEL + ".6.1.16.3"), "");
    EXPECT_EQ(valueOf(all.rows, SEL + ".6.1.15.3"), "a!b");
    EXPECT_EQ(valueOf(all.rows, SEL + ".6.1.14.3"), "2");
    EXPECT_EQ(valueOf(all.rows, SEL + ".6.1.4.1"), "1700000000");
    EXPECT_EQ(valueOf(all.rows, SEL + ".7.0"), "0");
    EXPECT_EQ(valueOf(all.rows, SEL + ".10.0"), "/usr/qxserver/etc/evtlog.dat");
    EXPECT_EQ(findVarBind(all.rows, SEL + ".1.0"), nullptr);   // no registry version

    // Sensor type 7 only; trigger and offset stay "any".
    ASSERT_EQ(snmpd.set(SEL + ".7.0", 'i', "7").status, 0);
    qxharness::SnmpResult seven = snmpd.walk(SEL);
    // Rows are numbered over the matching records: the second record of the log is row 1 here.
    EXPECT_EQ(valueOf(seven.rows, SEL + ".5.0"), "1");
    EXPECT_EQ(valueOf(seven.rows, SEL + ".6.1.8.1"), "7");
    EXPECT_EQ(valueOf(seven.rows, SEL + ".6.1.14.1"), "1");

    // Offset 16 is offset 0 in the low nibble: the temperature record.
    ASSERT_EQ(snmpd.set(SEL + ".7.0", 'i', "0").status, 0);
    // A plain 0 means any offset, so offset 0 is asked for as 16: its low nibble is 0, which
    // matches data1=0 but not 1 or 2.
    ASSERT_EQ(snmpd.set(SEL + ".9.0", 'i', "16").status, 0);
    qxharness::SnmpResult low = snmpd.walk(SEL);
    EXPECT_EQ(valueOf(low.rows, SEL + ".5.0"), "1");
    EXPECT_EQ(valueOf(low.rows, SEL + ".6.1.8.1"), "1");
    // The value reads back as it was set, not reduced to its nibble.
    EXPECT_EQ(valueOf(low.rows, SEL + ".9.0"), "16");
}

// Walks of the table while the log is cleared and refilled under them: a row
// that went away between the agent's count and the collector's read is
// skipped, and no walk waits on the collector (snmpd is blocked meanwhile,
// every manager with it).
TEST_F(EventLogThroughSnmpd, WalksWhileTheLogIsClearedAndRefilledNeverStall)
{
    QX_REQUIRE_SNMPD();
    startCollector();
    startSnmpd();
    std::atomic<bool> done(false);
    std::atomic<int> clears(0);
    std::thread churn([&] {
        while (!done) {
            if (QXEL_ClearEventLog() != 0)
                break;
            ++clears;
            for (int i = 0; i < 40 && !done; ++i) {
                Sel s;
                memset(&s, 0, sizeof s);
                s.sensorType = 1;
                s.eventTrigger = 1;
                if (QXEL_WriteEvent(&s, nullptr) != 0)
                    break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    });
    // Each walk is a few hundred objects; snmpwalk gives up after 3 s
    // without an answer, which a stall of snmpd behind the agent is.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
        qxharness::SnmpResult walk = snmpd.walk(EVT + ".5.5");
        EXPECT_EQ(walk.status, 0) << "walk " << i << ": " << walk.err;
        if (walk.status != 0)
            break;   // the churn is stopped below either way
    }
    done = true;
    churn.join();
    EXPECT_GT(clears.load(), 2);
    // The log standing still, the collector answers every row of it.
    ASSERT_EQ(QXEL_ClearEventLog(), 0);
    for (int i = 0; i < 5; ++i) {
        Sel s;
        memset(&s, 0, sizeof s);
        s.sensorType = 1;
        s.eventTrigger = 1;
        ASSERT_EQ(QXEL_WriteEvent(&s, nullptr), 0);
    }
    qxharness::SnmpResult last = snmpd.walk(EVT + ".5.5.1.3");
    ASSERT_EQ(last.status, 0) << last.err;
    ASSERT_EQ(last.rows.size(), 5u) << last.out;
    for (const auto& row : last.rows)
        EXPECT_NE(row.value.find("Temperature"), std::string::npos) << row.oid << " " << row.value;
}

}   // namespace
