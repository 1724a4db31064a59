// The event trap daemon without processes: which records are read and with
// what text, what trap a record becomes, the signals and the poll sleep.
#include "evttrapd.h"

#include "daemonkit.h"
#include "fixture.h"
#include "qxevtsim.h"
#include "trapsend.h"

#include "qxpaths.h"
#include "qxtest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <string>
#include <syslog.h>
#include <thread>
#include <vector>

namespace {

using evttest::ENTERPRISE;
using evttest::SENSOR_SPECIFIC;
using evttest::TEST_SENSOR;

// No destinations are loaded and no recorder is installed here; the tests call the reading and
// building steps directly and look at their results.
class EvtTrapLogic : public ::testing::Test {
protected:
    void SetUp() override { evttest::installEventSpec(root); }

    qxtest::FixtureRoot root;
    qxtest::LogCapture capture;
};

std::string text(const CAttrValue& v)
{
    // The value's own length bounds the search for the terminator, so a value without one is not
    // read past its end. A null value counts as empty text.
    const char* bytes = static_cast<const char*>(v.getVal());
    return bytes == nullptr ? std::string() : std::string(bytes, strnlen(bytes, v.getLen()));
}

// ------------------------------------------------------------ reading records

TEST_F(EvtTrapLogic, RecordsWithoutTextAreConsumedAndTheLogDrains)
{
    ASSERT_EQ(evttest::write(evttest::record(0x55, 1, 0x6F, 0x00)), 0);                     // kind not in the file
    ASSERT_EQ(evttest::write(evttest::record(TEST_SENSOR, 1, SENSOR_SPECIFIC, 0x07)), 0);   // String=
    ASSERT_EQ(evttest::write(evttest::record(0x01, 0x30, 0x01, 0x50, 20, 25)), 0);

    EvtStruct evt;
    EXPECT_EQ(read_next_event(&evt), EVENT_WITHOUT_TEXT);
    EXPECT_EQ(read_next_event(&evt), EVENT_WITHOUT_TEXT);
    EXPECT_EQ(evt.szEventString[0], '\0');
    ASSERT_EQ(read_next_event(&evt), EVENT_WITH_TEXT);
    EXPECT_STREQ(evt.szEventString,
                 "Temperature %1 fell below its lower non-critical threshold: reading %2, threshold %3 degrees C");
    EXPECT_EQ(evt.selEntry.sensorNumber, 0x30);
    EXPECT_EQ(evt.selEntry.eventData2, 20);
    EXPECT_EQ(read_next_event(&evt), NO_UNSEEN_EVENT);
    EXPECT_EQ(read_next_event(&evt), NO_UNSEEN_EVENT);

    // The next record written is the next one read: nothing was skipped or repeated.
    ASSERT_EQ(evttest::write(evttest::record(0x08, 0x70, 0x6F, 0x01)), 0);
    ASSERT_EQ(read_next_event(&evt), EVENT_WITH_TEXT);
    EXPECT_STREQ(evt.szEventString, "Power supply %1 failed");
}

TEST_F(EvtTrapLogic, FormatTwoRecordIsLookedUpUnderItsFormatThreeValues)
{
    // Sensor-specific events of format 2 carry trigger 0xE7; the file knows them as 0x6F.
    ASSERT_EQ(evttest::write(evttest::record(0x07, 0x60, 0xE7, 0x01, 0, 0, 2)), 0);
    EvtStruct evt;
    ASSERT_EQ(read_next_event(&evt), EVENT_WITH_TEXT);
    EXPECT_STREQ(evt.szEventString, "Processor %1 thermal trip");
    EXPECT_EQ(evt.selEntry.eventTrigger, 0x6F);
    EventTrap trap;
    ASSERT_EQ(buildEventTrap(&evt, &trap), EVENT_TRAP_READY);
    EXPECT_EQ(trap.specific, 1032);
}

TEST_F(EvtTrapLogic, UnreadableLogIsRetriedLaterWithoutLosingTheRecord)
{
    ASSERT_EQ(evttest::write(evttest::record(0x08, 0x71, 0x6F, 0x03)), 0);
    // The failure is set after the write, so the record is already in the log when reading fails.
    ASSERT_EQ(qxevtsim::setFailure(qxevtsim::FAIL_READ), 0);
    EvtStruct evt;
    // A failed read looks to the caller just like an empty log. The position must stay put, or the
    // read after recovery would miss this record.
    EXPECT_EQ(read_next_event(&evt), NO_UNSEEN_EVENT);   // the daemon sleeps and tries again
    ASSERT_EQ(qxevtsim::setFailure(qxevtsim::FAIL_NONE), 0);
    ASSERT_EQ(read_next_event(&evt), EVENT_WITH_TEXT);
    EXPECT_STREQ(evt.szEventString, "Power supply %1 lost its input");
}

TEST_F(EvtTrapLogic, WithoutEvtspecCfgEveryRecordIsConsumedWithoutText)
{
    // SetUp installed the file, so it is taken away again before the first read.
    ASSERT_EQ(remove(root.file(kEventSpecFile).c_str()), 0);
    ASSERT_EQ(evttest::write(evttest::record(0x08, 0x70, 0x6F, 0x01)), 0);
    ASSERT_EQ(evttest::write(evttest::record(0x08, 0x70, 0x6F, 0x00)), 0);
    EvtStruct evt;
    // Records are consumed even though none can be described; otherwise the daemon would meet the
    // same one at every poll.
    EXPECT_EQ(read_next_event(&evt), EVENT_WITHOUT_TEXT);
    EXPECT_EQ(read_next_event(&evt), EVENT_WITHOUT_TEXT);
    EXPECT_EQ(read_next_event(&evt), NO_UNSEEN_EVENT);
}

// ------------------------------------------------------- what a record sends

struct Variable {
    int tag;
    std::string value;   // the text, or the number in decimal
};

// The enterprise, number and variables are compared only when the result is EVENT_TRAP_READY; the
// other rows leave them empty.
struct TrapCase {
    const char* what;
    Sel sel;
    EventTrapResult result;
    std::string enterprise;
    int specific;
    std::vector<Variable> vars;
};

TEST_F(EvtTrapLogic, WhatEachKindOfRecordSends)
{
    using evttest::record;
    const std::string E = ENTERPRISE;
    const std::string overlong = ("." + evttest::overlongIdentifier()).substr(0, EVTTRAPD_ENTERPRISE_MAX);
    const TrapCase cases[] = {
        {"three values and the text",
         record(0x01, 0x31, 0x01, 0x50, 0x12, 0x34),
         EVENT_TRAP_READY,
         E,
         1001,
         {{ASN_TAG_OCTET_STRING, "[Processor 1 Temp]"},
          {ASN_TAG_INTEGER, "18"},
          {ASN_TAG_INTEGER, "52"},
          {ASN_TAG_OCTET_STRING,
           "Temperature %1 fell below its lower non-critical threshold: reading %2, threshold %3 degrees C"}}},
        {"field of the additional text",
         record(0xD2, 0x01, 0x07, 0x02, 95, 90),
         EVENT_TRAP_READY,
         E,
         1083,
         {{ASN_TAG_OCTET_STRING, "/var"},
          {ASN_TAG_INTEGER, "95"},
          {ASN_TAG_INTEGER, "90"},
          {ASN_TAG_OCTET_STRING, "Drive %1 is %2 percent full, above its critical threshold of %3 percent"}}},
        {"no placeholders: the text alone",
         record(0xC9, 0, 0x6F, 0x07),
         EVENT_TRAP_READY,
         E,
         1071,
         {{ASN_TAG_OCTET_STRING, "Orderly restart requested by the management controller"}}},
        {"SnmpTrap=0", record(0x0C, 0x80, 0x6F, 0x00), EVENT_TRAP_SUPPRESSED, "", 0, {}},
        {"SnmpTrap that is not a number",
         record(TEST_SENSOR, 0, SENSOR_SPECIFIC, 0x04),
         EVENT_TRAP_SUPPRESSED,
         "",
         0,
         {}},
        {"SnmpTrap=2",
         record(TEST_SENSOR, 9, SENSOR_SPECIFIC, 0x05),
         EVENT_TRAP_READY,
         E,
         2005,
         {{ASN_TAG_INTEGER, "9"}, {ASN_TAG_OCTET_STRING, "Sensor %1 switched on by a number"}}},
        {"no TrapID", record(TEST_SENSOR, 0, SENSOR_SPECIFIC, 0x00), EVENT_TRAP_NO_ID, "", 0, {}},
        {"empty TrapID", record(TEST_SENSOR, 0, SENSOR_SPECIFIC, 0x01), EVENT_TRAP_NO_ID, "", 0, {}},
        {"TrapID without a dot", record(TEST_SENSOR, 0, SENSOR_SPECIFIC, 0x02), EVENT_TRAP_MALFORMED_ID, "", 0, {}},
        {"TrapID ending in a dot",
         record(TEST_SENSOR, 0, SENSOR_SPECIFIC, 0x03),
         EVENT_TRAP_READY,
         E,
         0,
         {{ASN_TAG_OCTET_STRING, "Trap identifier ending in a dot"}}},
        {"specific number beyond int",
         record(TEST_SENSOR, 0, SENSOR_SPECIFIC, 0x06),
         EVENT_TRAP_READY,
         E,
         INT_MAX,
         {{ASN_TAG_OCTET_STRING, "Huge specific number"}}},
        {"overlong enterprise is cut",
         record(TEST_SENSOR, 0, SENSOR_SPECIFIC, 0x08),
         EVENT_TRAP_READY,
         overlong,
         2008,
         {{ASN_TAG_OCTET_STRING, "Overlong enterprise"}}},
    };
    for (const TrapCase& c : cases) {
        SCOPED_TRACE(c.what);
        capture.lines().clear();
        ASSERT_EQ(QXEL_ClearEventLog(), 0);
        ASSERT_EQ(evttest::write(c.sel, "/var!C0!ext3"), 0);
        EvtStruct evt;
        ASSERT_EQ(read_next_event(&evt), EVENT_WITH_TEXT);
        EventTrap trap;
        ASSERT_EQ(buildEventTrap(&evt, &trap), c.result);
        if (c.result == EVENT_TRAP_MALFORMED_ID)
            EXPECT_TRUE(evttest::logged(LOG_WARNING, "Malformed TrapID (1001)"));
        else
            EXPECT_EQ(evttest::warnings(), 0) << capture.lines()[0].second;
        if (c.result != EVENT_TRAP_READY)
            continue;
        EXPECT_EQ(trap.enterprise, c.enterprise);
        EXPECT_EQ(trap.specific, c.specific);
        ASSERT_EQ(trap.count, static_cast<int>(c.vars.size()));
        for (size_t k = 0; k < c.vars.size(); ++k) {
            SCOPED_TRACE(k);
            const CAttrValue& v = trap.vars[k];
            EXPECT_EQ(v.asnType(), c.vars[k].tag);
            if (c.vars[k].tag == ASN_TAG_INTEGER)
                EXPECT_EQ(std::to_string(v.getInt32()), c.vars[k].value);
            else
                EXPECT_EQ(text(v), c.vars[k].value);
        }
    }
}

// ------------------------------------------------------------ signals, sleep

class EvtTrapSignals : public EvtTrapLogic {
protected:
    void SetUp() override
    {
        // The override replaces the base SetUp, so the specification file is installed only
        // through this call.
        EvtTrapLogic::SetUp();
        qxClearSignals();
        install_signal_handlers();
    }
    void TearDown() override
    {
        // Signal dispositions belong to the whole process, so the defaults are put back for the
        // tests that follow.
        signal(SIGHUP, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        signal(SIGINT, SIG_DFL);
        qxClearSignals();
        notifies.clear();
    }
};

TEST_F(EvtTrapSignals, HandlersOnlyRecordAndTheLoopReReadsTheDestinations)
{
    root.write(kTrapDestinationFile, "mgr1.example public\nmgr2.example secret\n");
    ASSERT_EQ(raise(SIGHUP), 0);
    ASSERT_EQ(raise(SIGTERM), 0);   // recorded, not fatal: the record in hand is finished first
    ASSERT_EQ(raise(SIGINT), 0);
    EXPECT_TRUE(qxSignalPending(SIGHUP));
    EXPECT_TRUE(qxSignalPending(SIGTERM) && qxSignalPending(SIGINT));
    EXPECT_TRUE(notifies.empty());
    EXPECT_TRUE(capture.lines().empty());

    handleHangup();
    EXPECT_FALSE(qxSignalPending(SIGHUP));
    ASSERT_EQ(capture.lines().size(), 2u);
    EXPECT_EQ(capture.lines()[0], std::make_pair(LOG_INFO | LOG_DAEMON, std::string("Signal 1 received")));
    EXPECT_EQ(capture.lines()[1], std::make_pair(LOG_INFO | LOG_DAEMON, std::string("Parsing trap notification file")));
    ASSERT_EQ(notifies.size(), 2u);
    EXPECT_EQ(notifies[1].host, "mgr2.example");

    // Nothing pending: nothing re-read.
    handleHangup();
    EXPECT_EQ(capture.lines().size(), 2u);
}

TEST_F(EvtTrapSignals, SleepEndsAtEverySignalAndLeavesTheMaskAsItWas)
{
    const int signals[] = {SIGHUP, SIGTERM};
    for (int sig : signals) {
        SCOPED_TRACE(sig);
        qxClearSignals();

        // A signal during the sleep wakes it.
        pthread_t sleeper = pthread_self();
        std::thread waker([sleeper, sig] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            pthread_kill(sleeper, sig);
        });
        auto start = std::chrono::steady_clock::now();
        sleepForEvents(EVTTRAPD_SLEEP_SECONDS);
        auto took = std::chrono::steady_clock::now() - start;
        waker.join();
        EXPECT_LT(took, std::chrono::seconds(5));
        EXPECT_TRUE(qxSignalPending(sig));

        // A signal that came before the sleep ends it at once.
        start = std::chrono::steady_clock::now();
        sleepForEvents(EVTTRAPD_SLEEP_SECONDS);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

        // snmptrap, started after the sleep, must not inherit blocked signals.
        sigset_t mask;
        ASSERT_EQ(pthread_sigmask(SIG_BLOCK, nullptr, &mask), 0);
        EXPECT_FALSE(sigismember(&mask, SIGHUP));
        EXPECT_FALSE(sigismember(&mask, SIGTERM));
        EXPECT_FALSE(sigismember(&mask, SIGINT));
    }
}

TEST_F(EvtTrapSignals, DaemonLoopDrainsTheLogAndEndsOnTerminate)
{
    // No destinations: records are consumed and nothing is started.
    root.write(kTrapDestinationFile, "# none\n");
    parse_trap_notification_file(TRAP_SENDER_EVENT);
    ASSERT_EQ(evttest::write(evttest::record(0x55, 1, 0x6F, 0x00)), 0);
    ASSERT_EQ(evttest::write(evttest::record(0x08, 0x70, 0x6F, 0x01)), 0);

    pthread_t loop = pthread_self();
    std::thread stopper([loop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        pthread_kill(loop, SIGTERM);
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(runEventTrapDaemon(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    stopper.join();
    EXPECT_TRUE(evttest::logged(LOG_INFO, "Signal 15 received"));
    EvtStruct evt;
    EXPECT_EQ(read_next_event(&evt), NO_UNSEEN_EVENT);
}

}   // namespace
