// qxpfmsvc as a process: started in the foreground under a fixture root,
// fed through the event log, stopped with SIGTERM and started again.
#include "qxevtapi.h"
#include "qxevtsim.h"
#include "qxtest.h"
#include "registry.h"
#include "suspects.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Asks pred every 200 ms and once more after the deadline, so a condition that comes true during
// the last sleep still counts.
template <typename Pred>
bool waitFor(std::chrono::seconds limit, Pred pred)
{
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return pred();
}

std::vector<Sel> predictiveRecords()
{
    std::vector<Sel> out;
    int count = 0;
    if (QXEL_GetNumberOfEvents(&count) != QXEL_SUCCESS)
        return out;
    for (int row = 0; row < count; ++row) {
        EvtStruct evt;
        if (QXEL_ReadEventLogEntry(row, &evt) == QXEL_SUCCESS && evt.selEntry.generatorId == 0x21)
            out.push_back(evt.selEntry);
    }
    return out;
}

// The stored suspects as (count, time) of each 16-byte record.
std::vector<std::pair<uint32_t, uint32_t>> storedSuspects()
{
    // Stays empty for a missing store as well as for one whose count and size disagree, as can be
    // seen between the service's two writes; a caller that polls simply asks again.
    std::vector<std::pair<uint32_t, uint32_t>> out;
    int32_t n = 0;
    if (GetRegData(qxpfm::kStoreCountKey, &n, sizeof n) != 0 || n < 0 || n > 64)
        return out;
    // The spare byte is for the terminator that the reader adds behind the data.
    std::vector<unsigned char> items(static_cast<size_t>(n) * 16 + 1);
    unsigned int size = 0;
    if (GetRegDataEx(qxpfm::kStoreItemsKey, items.data(), static_cast<unsigned>(items.size()), &size) != 0 ||
        size != static_cast<unsigned>(n) * 16)
        return out;
    for (int32_t i = 0; i < n; ++i) {
        EventStore2Type r = qxpfm::DecodeStore2(items.data() + 16 * i);
        out.emplace_back(r.nEvents, r.tLast);
    }
    return out;
}

TEST(PfmProcess, DueRecordUnwrittenAtStopIsWrittenAtTheNextStart)
{
    qxtest::FixtureRoot root;
    const uint32_t t = static_cast<uint32_t>(time(nullptr)) - 60;
    Sel s;
    memset(&s, 0, sizeof s);
    s.recordType = 2;
    s.generatorId = 0x20;
    s.eventVersion = 3;
    s.sensorType = 0x0C;
    s.eventTrigger = 0x6F;
    s.sensorNumber = 0x31;
    s.eventData1 = 0x03;
    s.eventData2 = 0x02;
    s.eventData3 = 0x05;
    s.timestamp = t;
    for (int i = 0; i < 101; ++i)
        ASSERT_EQ(QXEL_SUCCESS, QXEL_WriteEvent(&s, nullptr));
    ASSERT_EQ(0, qxevtsim::setFailure(qxevtsim::FAIL_WRITE));

    {
        qxtest::ForegroundProgram first;
        ASSERT_TRUE(first.start(QXPFMSVC_PROGRAM));
        // The first pass comes 30 seconds after the start.
        ASSERT_TRUE(waitFor(std::chrono::seconds(60), [] { return !storedSuspects().empty(); }));
        const std::vector<std::pair<uint32_t, uint32_t>> due = {{101u, t}};
        EXPECT_EQ(due, storedSuspects());
        EXPECT_TRUE(predictiveRecords().empty());

        // SIGHUP is only logged.
        first.signal(SIGHUP);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        ASSERT_TRUE(first.running());
        EXPECT_EQ(0, first.stop(5000));
    }
    ASSERT_EQ(0, qxevtsim::setFailure(qxevtsim::FAIL_NONE));

    qxtest::ForegroundProgram second;
    ASSERT_TRUE(second.start(QXPFMSVC_PROGRAM));
    ASSERT_TRUE(waitFor(std::chrono::seconds(10), [] { return !predictiveRecords().empty(); }));
    std::vector<Sel> written = predictiveRecords();
    ASSERT_EQ(1u, written.size());
    const Sel& p = written[0];
    EXPECT_EQ(3, p.eventVersion);
    EXPECT_EQ(0x0C, p.sensorType);
    EXPECT_EQ(0x04, p.eventTrigger);
    EXPECT_EQ(0x31, p.sensorNumber);
    EXPECT_EQ(0xA1, p.eventData1);
    EXPECT_EQ(0x02, p.eventData2);
    EXPECT_EQ(0x05, p.eventData3);
    const uint32_t stamped = p.timestamp;   // a packed field: copied, not bound
    EXPECT_EQ(t, stamped);
    const std::vector<std::pair<uint32_t, uint32_t>> reset = {{0u, 0u}};
    EXPECT_TRUE(waitFor(std::chrono::seconds(5), [&] { return storedSuspects() == reset; }));
    EXPECT_EQ(0, second.stop(5000));
    // Written once, not again by the stop.
    EXPECT_EQ(1u, predictiveRecords().size());
}

}   // namespace
