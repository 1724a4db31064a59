// Predictive failure service: the monitored kinds, counting per source, the
// predictive record, the registry store and a start after a stop, all
// against the simulated event log under a fixture root.
#include "pfmsvc.h"
#include "daemonkit.h"
#include "qxevtsim.h"
#include "qxpaths.h"
#include "qxtest.h"
#include "registry.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>

namespace {

const char* const kIni = kRegistryFile;
const char kSection[] = "[SOFTWARE\\Quenmark\\Porlavix\\DataMark]";
const uint32_t kDay = 86400;

Sel record(uint8_t version, uint8_t type, uint8_t trigger, uint8_t sensor, uint8_t d1, uint8_t d2, uint8_t d3,
           uint32_t time = 0)
{
    return qxevtsim::record(type, sensor, trigger, d1, d2, d3, version, time);
}

// A format 3 memory correctable error (row 5) of one DIMM.
Sel memoryError(uint8_t sensor = 0x31, uint8_t d2 = 0x02, uint8_t d3 = 0x05, uint32_t time = 0)
{
    // With the defaults the suspect's source data is 0x31030205: sensor 0x31, then the three data
    // bytes 03, 02 and 05.
    return record(3, 0x0C, 0x6F, sensor, 0x03, d2, d3, time);
}

// The whole struct as raw bytes, so that a comparison covers each field, including those a test
// does not name.
std::string bytesOf(const Sel& s)
{
    return std::string(reinterpret_cast<const char*>(&s), sizeof s);
}

std::string hex(const std::string& bytes)
{
    std::string out;
    char two[3];
    // The unsigned type matters: where char is signed, 0x9C would be widened to FFFFFF9C and cut
    // to FF by the three-byte buffer.
    for (unsigned char c : bytes) {
        snprintf(two, sizeof two, "%02X", c);
        out += two;
    }
    return out;
}

std::string le32(uint32_t v)
{
    // Lowest byte first, whatever the host's byte order: 0x31030205 becomes 05 02 03 31.
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
    return s;
}

std::string store2(uint8_t type, uint8_t trigger, uint8_t offset, uint8_t version, uint32_t data, uint32_t count,
                   uint32_t time)
{
    return std::string{static_cast<char>(type), static_cast<char>(trigger), static_cast<char>(offset),
                       static_cast<char>(version)} +
           le32(data) + le32(count) + le32(time);
}

std::string store1(uint8_t type, uint8_t trigger, uint8_t offset, uint32_t data, uint32_t count, uint32_t time)
{
    return std::string{static_cast<char>(type), static_cast<char>(trigger), static_cast<char>(offset)} + le32(data) +
           le32(count) + le32(time);
}

// A plain copy of what identifies and describes a suspect, so that a test can compare a whole
// list, order included, in one step.
struct Suspect {
    unsigned row;
    uint32_t data;
    uint32_t count;
    uint32_t time;
    bool operator==(const Suspect& o) const
    {
        return row == o.row && data == o.data && count == o.count && time == o.time;
    }
};

// gtest prints a mismatch through this operator. The longest text, with three ten-digit numbers,
// has 66 characters and fits the buffer.
std::ostream& operator<<(std::ostream& os, const Suspect& s)
{
    char text[80];
    snprintf(text, sizeof text, "{row %u, data %08X, count %u, time %u}", s.row, s.data, s.count, s.time);
    return os << text;
}

std::vector<Suspect> suspectsOf(const CSuspectList& list)
{
    std::vector<Suspect> out;
    for (const CEventStatus* s = list.pList; s != nullptr; s = s->pNext)
        out.push_back({s->iEvent, s->eventData, s->nEvents, s->tLast});
    // Checked on each call, so the tests that compare lists also verify that nSuspects follows the
    // nodes.
    EXPECT_EQ(out.size(), list.nSuspects);
    return out;
}

class PfmTest : public ::testing::Test {
protected:
    // gtest builds a new fixture object for each test. Both members outlive the lists made in a
    // test body, whose destructors still write to the store under root.
    qxtest::FixtureRoot root;
    qxtest::LogCapture logs;

    // Runs even when an assertion ended the body early, so a failure mode cannot leak into the
    // next test.
    void TearDown() override { qxevtsim::setFailure(qxevtsim::FAIL_NONE); }

    // An ASSERT in a helper leaves only the helper: the test body goes on after a failed write,
    // with the failure recorded.
    void feed(const Sel& s, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            ASSERT_EQ(QXEL_SUCCESS, QXEL_WriteEvent(&s, nullptr));
    }

    std::vector<Sel> logRecords()
    {
        std::vector<Sel> out;
        int count = 0;
        EXPECT_EQ(QXEL_SUCCESS, QXEL_GetNumberOfEvents(&count));
        for (int row = 0; row < count; ++row) {
            EvtStruct evt;
            EXPECT_EQ(QXEL_SUCCESS, QXEL_ReadEventLogEntry(row, &evt));
            out.push_back(evt.selEntry);
        }
        return out;
    }

    // The records this service wrote (generator 0x21).
    std::vector<Sel> predictive()
    {
        std::vector<Sel> out;
        for (const Sel& s : logRecords())
            if (s.generatorId == 0x21)
                out.push_back(s);
        return out;
    }

    // Has to be called before the list under test is created, because the store is read in the
    // constructor only. The order, Items and then nItems, is that of UpdatePersistentStore.
    void setStore(int32_t count, const std::string& items)
    {
        ASSERT_EQ(0u, SetRegData(qxpfm::kStoreItemsKey, items.data(), items.size()));
        ASSERT_EQ(0u, SetRegData(qxpfm::kStoreCountKey, &count, sizeof count));
    }
};

// ---------------------------------------------------------------------------
// Monitored kinds

TEST(PfmKinds, RecordsFindTheirRowByFormatKindAndOffsetNibble)
{
    struct Case {
        uint8_t version, type, trigger, d1;
        bool found;
        unsigned row;
    };
    const Case cases[] = {
        {2, 0x0C, 0xE7, 0x00, true, 0},
        {3, 0x0C, 0x6F, 0x00, true, 1},
        {2, 0x07, 0xE8, 0x03, true, 2},
        {3, 0x07, 0x70, 0x03, true, 3},
        {2, 0x0C, 0xE7, 0x03, true, 4},
        {3, 0x0C, 0x6F, 0x03, true, 5},
        {2, 0x0C, 0x6F, 0x03, true, 6},
        // Only the low nibble of eventData1 is the offset.
        {3, 0x0C, 0x6F, 0xA3, true, 5},
        {2, 0x07, 0xE8, 0xF3, true, 2},
        // Not monitored: other format, offset, trigger or sensor type, and
        // the predictive records themselves.
        {3, 0x0C, 0xE7, 0x00, false, 0},
        {2, 0x0C, 0x6F, 0x00, false, 0},
        {3, 0x0C, 0x6F, 0x01, false, 0},
        {3, 0x07, 0x6F, 0x03, false, 0},
        {3, 0x0C, 0x04, 0xA1, false, 0},
        {2, 0x07, 0x04, 0x41, false, 0},
        {4, 0x0C, 0x6F, 0x03, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "v" << int(c.version) << " " << std::hex << int(c.type) << "/"
                                        << int(c.trigger) << "/" << int(c.d1));
        unsigned row = 99;
        EXPECT_EQ(c.found, CEventInfo::FindSELEntry(record(c.version, c.type, c.trigger, 1, c.d1, 2, 3), &row));
        if (c.found) {
            EXPECT_EQ(c.row, row);
        }
    }
}

TEST(PfmKinds, PredictiveRecordBytes)
{
    struct Case {
        const char* what;
        unsigned row;
        uint32_t data;
        Sel read;
        std::string expected;   // the 16 bytes
    };
    // Read record: id 0x1234, time 0x5F5E0F00, generator 0x20, sensor 0x31, data 0x03 0x02 0x05.
    const Sel read = record(3, 0x0C, 0x6F, 0x31, 0x03, 0x02, 0x05, 0x5F5E0F00);
    Sel readWithId = read;
    readWithId.recordId = 0x1234;
    const Case cases[] = {
        // Memory: the sensor number, eventData2 and eventData3 of the source.
        {"row 5", 5, 0x31030205u, readWithId,
         std::string("\x34\x12\x02\x00\x0F\x5E\x5F\x21\x00\x03\x0C\x31\x04\xA1\x02\x05", 16)},
        {"row 0", 0, 0x4700AB9Cu, readWithId,
         std::string("\x34\x12\x02\x00\x0F\x5E\x5F\x21\x00\x02\x0C\x47\x04\x61\xAB\x9C", 16)},
        // Processor: only eventData3 tells sources apart; eventData2 is 0x1F.
        {"row 2", 2, 0x8203770Eu, readWithId,
         std::string("\x34\x12\x02\x00\x0F\x5E\x5F\x21\x00\x02\x07\x82\x04\x41\x1F\x0E", 16)},
        {"row 3", 3, 0x01030000u, readWithId,
         std::string("\x34\x12\x02\x00\x0F\x5E\x5F\x21\x00\x03\x07\x01\x04\x61\x1F\x00", 16)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CEventStatus suspect(c.row, c.data, 101, 7);
        Sel s = c.read;
        suspect.MakePredictiveSEL(&s);
        EXPECT_EQ(hex(c.expected), hex(bytesOf(s)));
    }
}

TEST(PfmKinds, ExpiryComesAfterNinetyOneDaysAndNeverFromAFutureTime)
{
    const uint32_t now = 1800000000u;
    struct Case {
        uint32_t tLast;
        bool expired;
    };
    const Case cases[] = {
        {0, false},
        {now - 91 * kDay, false},
        {now - 91 * kDay - 1, true},
        {now - 400 * kDay, true},
        {now + 200 * kDay, false},   // the clock went back
        {1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tLast);
        CEventStatus s(5, 0, 3, c.tLast);
        EXPECT_EQ(c.expired, s.DataIsExpired(now));
    }
}

TEST(PfmKinds, OlderRecordIsCountedButNeitherMakesTheRecordDueNorMovesTimeBack)
{
    CEventStatus s(5, 0x31030205u, 5, 100000);
    EXPECT_FALSE(s.UpdateStatus(50000));
    // Counted although its time 50000 lies before the stored 100000, which stays.
    EXPECT_EQ(6u, s.nEvents);
    EXPECT_EQ(100000u, s.tLast);
    EXPECT_FALSE(s.UpdateStatus(100000));
    EXPECT_FALSE(s.UpdateStatus(100060));
    EXPECT_EQ(100060u, s.tLast);

    // Time 0 means now.
    CEventStatus fresh(5, 0, 0, 0);
    // The clock may tick during the call, so the time is checked against a range and not for
    // equality.
    uint32_t before = qxpfm::Now();
    EXPECT_FALSE(fresh.UpdateStatus(0));
    EXPECT_GE(fresh.tLast, before);
    EXPECT_LE(fresh.tLast, qxpfm::Now());
}

// ---------------------------------------------------------------------------
// Counting through the event log

TEST_F(PfmTest, RecordThatPassesTheLimitWritesThePredictiveRecordAndTheOneBeforeWritesNothing)
{
    struct Case {
        int records;
        size_t written;
    };
    // The limit is passed at 101, and the count then starts from 0. 201 records are 101 + 100 and
    // leave the second round one short; 202 complete it.
    const Case cases[] = {{100, 0}, {101, 1}, {201, 1}, {202, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.records);
        ASSERT_EQ(QXEL_SUCCESS, QXEL_ClearEventLog());
        // The list of the previous turn stored its suspects when it was destroyed. Both registry
        // files go before the new list is built, since its constructor would load them.
        unlink(root.file(kIni).c_str());
        unlink(root.file(kRegistryBackup).c_str());
        CSuspectList list;
        feed(memoryError(), c.records);
        ASSERT_EQ(0, qxpfm::QueryEventLog(list));
        EXPECT_EQ(c.written, predictive().size());
    }
}

TEST_F(PfmTest, PredictiveRecordInTheLogKeepsTheTimeOfTheRecordThatMadeItDue)
{
    CSuspectList list;
    const uint32_t t0 = qxpfm::Now() - 1000;
    for (uint32_t i = 0; i < 101; ++i)
        feed(memoryError(0x31, 0x02, 0x05, t0 + i));
    ASSERT_EQ(0, qxpfm::QueryEventLog(list));
    std::vector<Sel> written = predictive();
    ASSERT_EQ(1u, written.size());
    Sel expected = record(3, 0x0C, 0x04, 0x31, 0xA1, 0x02, 0x05, t0 + 100);
    expected.generatorId = 0x21;
    expected.recordId = written[0].recordId;   // the log numbers its records
    EXPECT_EQ(hex(bytesOf(expected)), hex(bytesOf(written[0])));

    // The suspect starts again from nothing and, holding nothing, is not kept.
    EXPECT_TRUE(suspectsOf(list).empty());
    // The predictive record itself is not counted on the next pass.
    ASSERT_EQ(0, qxpfm::QueryEventLog(list));
    EXPECT_TRUE(suspectsOf(list).empty());
}

TEST_F(PfmTest, SourcesAreToldApartByTheRowsMask)
{
    CSuspectList list;
    const uint32_t t = qxpfm::Now() - 1000;
    // Memory (row 5): sensor number, eventData2 and eventData3; the high
    // nibble of eventData1 is not compared.
    feed(record(3, 0x0C, 0x6F, 0x31, 0x03, 0x02, 0x05, t + 0));
    feed(record(3, 0x0C, 0x6F, 0x31, 0xA3, 0x02, 0x05, t + 1));   // joins
    feed(record(3, 0x0C, 0x6F, 0x32, 0x03, 0x02, 0x05, t + 2));   // sensor
    feed(record(3, 0x0C, 0x6F, 0x31, 0x03, 0x09, 0x05, t + 3));   // eventData2
    feed(record(3, 0x0C, 0x6F, 0x31, 0x03, 0x02, 0x06, t + 4));   // eventData3
    // A format 2 record of the same kind (row 6) joins the row 5 suspect.
    feed(record(2, 0x0C, 0x6F, 0x31, 0x03, 0x02, 0x05, t + 5));
    // Processor (row 2): eventData3 only, across sensor numbers.
    feed(record(2, 0x07, 0xE8, 0x01, 0x03, 0x10, 0x44, t + 6));
    feed(record(2, 0x07, 0xE8, 0x02, 0x03, 0x20, 0x44, t + 7));   // joins
    feed(record(2, 0x07, 0xE8, 0x01, 0x03, 0x10, 0x45, t + 8));   // eventData3
    // Row 3 counts the format 3 processor kind separately from row 2.
    feed(record(3, 0x07, 0x70, 0x01, 0x03, 0x10, 0x44, t + 9));
    // Not monitored.
    feed(record(3, 0x0C, 0x6F, 0x31, 0x01, 0x02, 0x05, t + 10));
    ASSERT_EQ(0, qxpfm::QueryEventLog(list));

    const std::vector<Suspect> expected = {
        {5, 0x31030205u, 3, t + 5}, {5, 0x32030205u, 1, t + 2}, {5, 0x31030905u, 1, t + 3}, {5, 0x31030206u, 1, t + 4},
        {2, 0x01031044u, 2, t + 7}, {2, 0x01031045u, 1, t + 8}, {3, 0x01031044u, 1, t + 9},
    };
    EXPECT_EQ(expected, suspectsOf(list));
}

TEST_F(PfmTest, FailedPredictiveWriteKeepsTheSuspectDueUntilTheNextMatchingRecord)
{
    CSuspectList list;
    feed(memoryError(), 101);
    // Set after the feeding, since feed needs the same write call to succeed.
    ASSERT_EQ(0, qxevtsim::setFailure(qxevtsim::FAIL_WRITE));
    ASSERT_EQ(0, qxpfm::QueryEventLog(list));
    ASSERT_EQ(0, qxevtsim::setFailure(qxevtsim::FAIL_NONE));
    EXPECT_TRUE(predictive().empty());
    ASSERT_EQ(1u, list.nSuspects);
    // The count is not reset by the failed write, and so the suspect remains over the limit.
    EXPECT_EQ(101u, list.pList->nEvents);

    // Raises the count to 102, still over the limit, and this time the write goes through.
    feed(memoryError());
    ASSERT_EQ(0, qxpfm::QueryEventLog(list));
    EXPECT_EQ(1u, predictive().size());
}

TEST_F(PfmTest, QuietSuspectIsDroppedAtTheEndOfThePassAfterNinetyOneDays)
{
    const uint32_t now = qxpfm::Now();
    CSuspectList list;
    // One second past the limit and a day short of it, so that the same pass must drop the first
    // source and keep the second.
    feed(memoryError(0x31, 0x02, 0x05, now - 91 * kDay - 1));
    feed(memoryError(0x32, 0x02, 0x05, now - 90 * kDay));
    ASSERT_EQ(0, qxpfm::QueryEventLog(list));
    const std::vector<Suspect> kept = {{5, 0x32030205u, 1, now - 90 * kDay}};
    EXPECT_EQ(kept, suspectsOf(list));

    // The store follows the list.
    CSuspectList reread;
    // The first list is still alive here, so this reads what the pass stored and not what a
    // destructor saved.
    EXPECT_EQ(kept, suspectsOf(reread));
}

TEST_F(PfmTest, DueSuspectIsNotDroppedForItsAgeBeforeItsRecordIsWritten)
{
    // Far beyond 91 days: only the unwritten record can keep this suspect in the list.
    const uint32_t old = qxpfm::Now() - 200 * kDay;
    CSuspectList list;
    feed(memoryError(0x31, 0x02, 0x05, old), 101);
    ASSERT_EQ(0, qxevtsim::setFailure(qxevtsim::FAIL_WRITE));
    ASSERT_EQ(0, qxpfm::QueryEventLog(list));
    // Without new records this pass comes down to the check for expired suspects, which must spare
    // the due one again.
    ASSERT_EQ(0, qxpfm::QueryEventLog(list));
    const std::vector<Suspect> due = {{5, 0x31030205u, 101, old}};
    EXPECT_EQ(due, suspectsOf(list));
}

// ---------------------------------------------------------------------------
// The store

TEST_F(PfmTest, StoreHoldsSixteenByteRecordsInListOrderWithItsCountAboveThem)
{
    const uint32_t t1 = qxpfm::Now() - 100;
    const uint32_t t2 = t1 + 0x10203;
    {
        CSuspectList list;
        feed(memoryError(0x31, 0x02, 0x05, t1), 3);
        feed(record(2, 0x07, 0xE8, 0x01, 0x03, 0x10, 0x44, t2));
        ASSERT_EQ(0, qxpfm::QueryEventLog(list));
    }
    // Items is written before nItems, so nItems, added later, stands first.
    std::string items =
        store2(0x0C, 0x6F, 0x03, 3, 0x31030205u, 3, t1) + store2(0x07, 0xE8, 0x03, 2, 0x01031044u, 1, t2);
    EXPECT_EQ(std::string("\r\n") + kSection + "\r\n" + "nItems=b(4)" + hex(le32(2)) + "\r\n" + "Items=b(32)" +
                  hex(items) + "\r\n",
              root.read(kIni));

    CSuspectList reread;
    const std::vector<Suspect> expected = {{5, 0x31030205u, 3, t1}, {2, 0x01031044u, 1, t2}};
    EXPECT_EQ(expected, suspectsOf(reread));
}

TEST_F(PfmTest, OlderFifteenByteRecordsAreReadAsFormatTwo)
{
    // 0C/6F/03 of format 2 is row 6; 0C/6F/00 exists only in format 3, so
    // an old record of it is no longer a monitored kind.
    setStore(2, store1(0x0C, 0x6F, 0x03, 0x31030205u, 40, 1000) + store1(0x07, 0xE8, 0x03, 0x0103FF44u, 7, 2000));
    {
        // The block ends the list before the next setStore. Its destructor writes the store and
        // would otherwise replace the second set of records.
        CSuspectList list;
        const std::vector<Suspect> expected = {{6, 0x31030205u, 40, 1000}, {2, 0x0103FF44u, 7, 2000}};
        EXPECT_EQ(expected, suspectsOf(list));
    }
    // Only the middle record has a row in format 2. It must still be found at offset 15, so
    // leaving out the first one may neither end the reading nor shift it.
    setStore(3, store1(0x0C, 0x6F, 0x00, 1, 2, 3) + store1(0x0C, 0xE7, 0x00, 0x31030205u, 5, 6) +
                    store1(0x07, 0x70, 0x03, 1, 2, 3));
    CSuspectList list;
    const std::vector<Suspect> expected = {{0, 0x31030205u, 5, 6}};
    EXPECT_EQ(expected, suspectsOf(list));
}

TEST_F(PfmTest, StoreRecordOfAKindNoLongerMonitoredIsLeftOut)
{
    setStore(3, store2(0x0C, 0x04, 0xA1, 3, 1, 2, 3) + store2(0x07, 0x70, 0x03, 3, 0x44, 9, 99) +
                    store2(0x0C, 0x6F, 0x03, 4, 1, 2, 3));
    CSuspectList list;
    // Time 99 is long expired, but the constructor does not check ages; that is left to a pass.
    const std::vector<Suspect> expected = {{3, 0x44u, 9, 99}};
    EXPECT_EQ(expected, suspectsOf(list));
}

TEST_F(PfmTest, StoreWhoseCountAndRecordsDisagreeIsRefusedWithoutTouchingIt)
{
    const std::string two = store2(0x0C, 0x6F, 0x03, 3, 1, 2, 3) + store2(0x07, 0x70, 0x03, 3, 4, 5, 6);
    struct Case {
        const char* what;
        std::string count;   // the bytes of nItems
        std::string items;
    };
    const Case cases[] = {
        {"negative count", le32(0xFFFFFFFFu), two},        {"huge count", le32(0x7FFFFFFFu), two},
        {"count above the records", le32(3), two},         {"count below the records", le32(1), two},
        {"records cut short", le32(2), two.substr(0, 31)}, {"count of two bytes", std::string("\x02\x00", 2), two},
        {"count of eight bytes", le32(2) + le32(0), two},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(0u, SetRegData(qxpfm::kStoreItemsKey, c.items.data(), c.items.size()));
        ASSERT_EQ(0u, SetRegData(qxpfm::kStoreCountKey, c.count.data(), c.count.size()));
        const std::string before = root.read(kIni);
        {
            CSuspectList list;
            EXPECT_EQ(0u, list.nSuspects);
            EXPECT_EQ(before, root.read(kIni));
            EXPECT_FALSE(logs.lines().empty()) << "a refused store is logged";
        }
        logs.lines().clear();
    }
}

TEST_F(PfmTest, MissingStoreOrMissingRecordsStartEmpty)
{
    {
        CSuspectList list;
        EXPECT_EQ(0u, list.nSuspects);
    }
    // Two records would need 32 or 30 bytes of Items, so this count alone cannot be loaded.
    int32_t two = 2;
    ASSERT_EQ(0u, SetRegData(qxpfm::kStoreCountKey, &two, sizeof two));
    CSuspectList list;
    EXPECT_EQ(0u, list.nSuspects);
}

TEST_F(PfmTest, UnwritableStoreKeepsItsPreviousContents)
{
    CSuspectList list;
    feed(memoryError(), 2);
    ASSERT_EQ(0, qxpfm::QueryEventLog(list));
    const std::string before = root.read(kIni);
    // 01000000 is the int32 1, lowest byte first: the two records fed belong to one suspect.
    ASSERT_NE(std::string::npos, before.find("nItems=b(4)01000000"));

    // A lock file that is not a regular file stops every registry write.
    ASSERT_EQ(0, unlink(root.file(kRegistryLock).c_str()));
    // A directory in the place of the lock file makes the write fail without any change to the
    // registry file itself.
    ASSERT_EQ(0, mkdir(root.file(kRegistryLock).c_str(), 0755));
    feed(memoryError(0x40));
    // A store that cannot be written does not fail the pass: the new source 0x40 is counted and
    // stays in memory as the second suspect.
    EXPECT_EQ(0, qxpfm::QueryEventLog(list));
    EXPECT_EQ(2u, list.nSuspects);
    EXPECT_FALSE(list.UpdatePersistentStore());
    EXPECT_EQ(before, root.read(kIni));
}

// ---------------------------------------------------------------------------
// Start after a stop

TEST_F(PfmTest, CountsCarryOverAStopAndTheNextStartCompletesThem)
{
    {
        CSuspectList list;
        // One record short of the limit, so this run has nothing to write and only leaves its
        // count behind.
        feed(memoryError(), 100);
        ASSERT_EQ(0, qxpfm::QueryEventLog(list));
    }
    EXPECT_TRUE(predictive().empty());
    CSuspectList list;
    ASSERT_EQ(1u, list.nSuspects);
    EXPECT_EQ(100u, list.pList->nEvents);
    // The 100 carried over and this one make 101, although neither run alone saw that many.
    feed(memoryError());
    ASSERT_EQ(0, qxpfm::QueryEventLog(list));
    EXPECT_EQ(1u, predictive().size());
}

TEST_F(PfmTest, RecordThatWasDueButUnwrittenIsWrittenAtTheNextStart)
{
    // Well before the starts below, so that the time in the record can be told from the time of
    // writing.
    const uint32_t t = qxpfm::Now() - 500;
    {
        CSuspectList list;
        feed(memoryError(0x31, 0x02, 0x05, t), 101);
        ASSERT_EQ(0, qxevtsim::setFailure(qxevtsim::FAIL_WRITE));
        ASSERT_EQ(0, qxpfm::QueryEventLog(list));
    }
    // Still failing at the next start: the suspect stays due.
    {
        CSuspectList list;
        const std::vector<Suspect> due = {{5, 0x31030205u, 101, t}};
        // The constructor's attempt failed, so nothing was reset, and the destructor stores the
        // count of 101 once more.
        EXPECT_EQ(due, suspectsOf(list));
    }
    ASSERT_EQ(0, qxevtsim::setFailure(qxevtsim::FAIL_NONE));
    EXPECT_TRUE(predictive().empty());

    // No pass is run on this list: the record checked below can only come from the constructor.
    CSuspectList list;
    std::vector<Sel> written = predictive();
    // Exactly one, since the failed attempts of the pass and of the second start left nothing in
    // the log.
    ASSERT_EQ(1u, written.size());
    Sel expected = record(3, 0x0C, 0x04, 0x31, 0xA1, 0x02, 0x05, t);
    expected.generatorId = 0x21;
    expected.recordId = written[0].recordId;
    EXPECT_EQ(hex(bytesOf(expected)), hex(bytesOf(written[0])));
    // The reset suspect is stored at once, so a crash now cannot write it twice.
    EXPECT_NE(std::string::npos,
              root.read(kIni).find("Items=b(16)" + hex(store2(0x0C, 0x6F, 0x03, 3, 0x31030205u, 0, 0))));
}

// ---------------------------------------------------------------------------
// Signals and the loop

class SignalScope {
public:
    // Drops signals recorded earlier, which the loop would otherwise log as if this test had
    // raised them.
    SignalScope() { qxClearSignals(); }
    ~SignalScope()
    {
        for (int s : {SIGHUP, SIGABRT, SIGINT, SIGQUIT, SIGTERM})
            signal(s, SIG_DFL);
        // Comes after the default actions are back, so that the service's handler cannot record
        // another signal behind it.
        qxClearSignals();
    }
};

TEST_F(PfmTest, SignalsAreLoggedByTheLoopAndSigtermEndsItWithinASecond)
{
    SignalScope scope;
    ASSERT_TRUE(qxpfm::InstallSignalHandlers());
    CSuspectList list;
    feed(memoryError(), 101);
    // raise returns only after the handler has run, so all five signals are recorded before the
    // loop starts.
    raise(SIGHUP);
    raise(SIGQUIT);
    raise(SIGINT);
    raise(SIGABRT);
    raise(SIGTERM);
    qxpfm::RunLoop(list, qxpfm::kPassSeconds);

    // The log follows the signal numbers 1, 2, 3, 6 and 15 and not the order of raising, in which
    // SIGQUIT came before SIGINT.
    const std::vector<std::pair<int, std::string>> expected = {
        {LOG_DAEMON | LOG_INFO, "signal SIGHUP caught"},
        {LOG_DAEMON | LOG_INFO, "signal SIGINT caught"},
        {LOG_DAEMON | LOG_INFO, "signal SIGQUIT caught"},
        {LOG_DAEMON | LOG_INFO, "signal SIGABRT caught"},
        {LOG_DAEMON | LOG_INFO, "signal SIGTERM caught... stopping qxpfmsvc"},
    };
    EXPECT_EQ(expected, logs.lines());
    // It stopped before its first pass.
    EXPECT_EQ(0u, list.nSuspects);
}

TEST_F(PfmTest, LoopRunsAPassAfterItsSecondsAndGoesOnAfterSighup)
{
    SignalScope scope;
    ASSERT_TRUE(qxpfm::InstallSignalHandlers());
    CSuspectList list;
    feed(memoryError(), 101);
    raise(SIGHUP);
    // SIGALRM is none of the service's signals: it stands in for the
    // operator who stops the service after its first pass.
    struct Stopper {
        // Raised from inside the SIGALRM handler, SIGTERM still reaches the service's own handler,
        // so the loop ends the same way as for a real stop.
        static void stop(int) { raise(SIGTERM); }
    };
    signal(SIGALRM, Stopper::stop);
    // With a pass after each second, two seconds leave room for the first one. The alarm is set
    // after the feeding, so a slow log does not use up that time.
    alarm(2);
    qxpfm::RunLoop(list, 1);
    // Cancelled before the default action returns: an alarm still pending after an early end of
    // the loop would kill the test process.
    alarm(0);
    signal(SIGALRM, SIG_DFL);
    EXPECT_EQ(1u, predictive().size());
    ASSERT_FALSE(logs.lines().empty());
    // Only the first and the last line are fixed; what a pass may log between them is left open.
    EXPECT_EQ("signal SIGHUP caught", logs.lines().front().second);
    EXPECT_EQ("signal SIGTERM caught... stopping qxpfmsvc", logs.lines().back().second);
}

}   // namespace
