// The tattoo service's inventory over a stand-in disk library.
#include "tattoo.h"

#include "fakeinventory.h"
#include "tattoocmd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Makes n disks whose serials name their generation and index, so a test can tell which inventory
// a published record came from: entry 3 of generation(3, 4) is "G3-3".
std::vector<DriveConfigInfo> generation(int gen, int n)
{
    std::vector<DriveConfigInfo> disks;
    for (int i = 0; i < n; ++i) {
        std::string serial = "G" + std::to_string(gen) + "-" + std::to_string(i);
        disks.push_back(fakeDisk(0, static_cast<uint32_t>(i), "R1", 2, serial.c_str(), "QX-DISK"));
    }
    return disks;
}

// Calls one of the text getters and returns its text, or "<false>" when it refuses the index. The
// size is the capacity told to the getter and must not exceed the 256 bytes of the buffer.
std::string text(bool (*get)(int, char*, int*), int index, int size = 256)
{
    char buffer[256];
    // The fill makes bytes the getter did not write show up as '#' in a failed comparison.
    memset(buffer, '#', sizeof buffer);
    int cb = size;
    if (!get(index, buffer, &cb))
        return "<false>";
    // The getter hands back the length with its terminator: "SERIAL" in a buffer of 7 gives 7.
    EXPECT_EQ(cb, static_cast<int>(strlen(buffer)) + 1);
    return buffer;
}

// CTattoo keeps its tables between tests, so SetUp resets only the fake library; each test must
// ask for a rebuild before it reads the tables.
class Tattoo : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::lock_guard<std::mutex> lock(g_fakeInventoryLock);
        g_fakeInventory = FakeInventory();
        // The second name is longer than the 20 bytes the record keeps, and the three disks carry
        // a known vendor code (2), an unknown one (7) and zero; later tests rely on these values.
        g_fakeInventory.adapters = {fakeAdapter(0, 6, "Bus A", "QX", "4.0"),
                                    fakeAdapter(1, 1, "Bus B with a name of 20", "QX", "4.1")};
        g_fakeInventory.disks = {fakeDisk(0, 1, "B200", 2, "SER0", "QX-9100"),
                                 fakeDisk(0, 2, "B201", 7, "SERIAL-FILLS-20-BYTE", "QX-9100"),
                                 fakeDisk(1, 4, "B202", 0, "SER2", "QX-9200")};
    }
    void TearDown() override
    {
        {
            std::lock_guard<std::mutex> lock(g_fakeInventoryLock);
            // The gate opens before the wait for idle, since a rebuild held there could never
            // finish. This also covers a test that ended early with the gate closed.
            g_fakeInventory.hold = false;
        }
        g_fakeInventoryGate.notify_all();
        ASSERT_TRUE(CTattoo::WaitRefreshIdle(10000));
    }

    static void release()
    {
        {
            std::lock_guard<std::mutex> lock(g_fakeInventoryLock);
            g_fakeInventory.hold = false;
        }
        g_fakeInventoryGate.notify_all();
    }
    // Waits until n inventories wait at the gate.
    static bool waitAtGate(int n)
    {
        std::unique_lock<std::mutex> lock(g_fakeInventoryLock);
        // The predicate also accepts an inventory that reached the gate before this call. After
        // ten seconds the result is false, so a rebuild that never arrives fails the test and does
        // not hang it.
        return g_fakeInventoryGate.wait_for(lock, std::chrono::seconds(10),
                                            [n] { return g_fakeInventory.waiting >= n; });
    }
};

TEST_F(Tattoo, TablesAnswerTheLibrarysRecords)
{
    // With true the call returns once the new tables are in, so the checks below need no further
    // wait.
    ASSERT_TRUE(CTattoo::SetDriveRefresh(0, true));
    EXPECT_EQ(CTattoo::GetDriveRefreshStatus(), 0);
    EXPECT_EQ(CTattoo::GetAdapterCount(), 2);
    EXPECT_EQ(CTattoo::GetDriveCount(), 3);
    EXPECT_EQ(CTattoo::GetAdapterPort(1), 1);
    EXPECT_EQ(CTattoo::GetAdapterClass(0), 6);
    EXPECT_EQ(text(CTattoo::GetAdapterName, 0), "Bus A");
    // A field that fills its width carries no terminator in the record.
    EXPECT_EQ(text(CTattoo::GetAdapterName, 1), "Bus B with a name of");
    EXPECT_EQ(text(CTattoo::GetDriveSerial, 1), "SERIAL-FILLS-20-BYTE");
    EXPECT_EQ(text(CTattoo::GetDriveDateCode, 0), "2026W52");
    EXPECT_EQ(text(CTattoo::GetDriveVersion, 2), "B202");
    EXPECT_EQ(text(CTattoo::GetDriveQXProductId, 2), "QX-9200");
    // A buffer smaller than the text gets as much as fits, terminated.
    EXPECT_EQ(text(CTattoo::GetDriveSerial, 1, 7), "SERIAL");
    EXPECT_EQ(CTattoo::GetDriveTargetId(2), 4);
    EXPECT_EQ(CTattoo::GetDriveAdapter(2), 1);
    EXPECT_EQ(CTattoo::GetDriveRaidLevel(0), 5);
    EXPECT_EQ(CTattoo::GetDriveLetters(0), 0);

    // One below the range, the first index past three disks, and one far beyond. Number getters
    // answer 0 for these, which a real record may hold too; text getters and the located mark
    // report the refusal with false.
    for (int bad : {-1, 3, 1 << 30}) {
        EXPECT_EQ(CTattoo::GetDriveTargetId(bad), 0);
        EXPECT_EQ(text(CTattoo::GetDriveSerial, bad), "<false>");
        EXPECT_FALSE(CTattoo::SetDriveWasLocated(bad));
    }
    EXPECT_EQ(text(CTattoo::GetAdapterMfg, 2), "<false>");
}

TEST_F(Tattoo, VendorNames)
{
    // Codes 0 to 4 have names of their own; 5 and -1 test the values just outside that range,
    // which share one answer.
    const struct {
        int32_t code;
        const char* name;
    } cases[] = {{0, "???"},     {1, "Quantum"}, {2, "Seagate"}, {3, "IBM"},
                 {4, "Fujitsu"}, {5, "Offline"}, {7, "Offline"}, {-1, "Offline"}};
    for (const auto& c : cases)
        EXPECT_STREQ(CTattoo::VendorName(c.code), c.name) << c.code;
    ASSERT_TRUE(CTattoo::SetDriveRefresh(0, true));
    // The product revision getter returns the vendor's name, here for the fixture's codes 2, 7 and
    // 0.
    EXPECT_EQ(text(CTattoo::GetDriveProductRevision, 0), "Seagate");
    EXPECT_EQ(text(CTattoo::GetDriveProductRevision, 1), "Offline");
    EXPECT_EQ(text(CTattoo::GetDriveProductRevision, 2), "???");
}

TEST_F(Tattoo, LocatedMarksLastUntilTheNextRebuild)
{
    ASSERT_TRUE(CTattoo::SetDriveRefresh(0, true));
    EXPECT_TRUE(CTattoo::SetDriveWasLocated(1));
    EXPECT_EQ(CTattoo::GetDriveWasLocated(1), 1);
    EXPECT_EQ(CTattoo::GetDriveWasLocated(0), 0);
    // The disks are unchanged, so the mark on index 1 can vanish only because the rebuild replaced
    // the records.
    ASSERT_TRUE(CTattoo::SetDriveRefresh(3, false));
    ASSERT_TRUE(CTattoo::WaitRefreshIdle(10000));
    EXPECT_EQ(CTattoo::GetDriveWasLocated(1), 0);
    EXPECT_EQ(CTattoo::GetDriveRefresh(), 3);
}

// Each failing call publishes its table empty, never part of it; a disk
// pulled or an adapter removed between the count and the fill is not
// published as a record nobody filled.
TEST_F(Tattoo, FailedInventoryCallsPublishEmptyTables)
{
    // After the name come the results of the count, adapter and disk calls, the surplus disks and
    // adapters the count reports, and the adapter and disk counts expected afterwards. A failed
    // adapter call empties the disks too, while a failed disk call leaves the 2 adapters. With 2
    // surplus disks the count says 5, the fill finds 3, and 3 are published.
    const struct {
        const char* name;
        ErrorType count, adapters, disks;
        Index extra, extraAdapters;
        int adapterCount, driveCount;
    } cases[] = {
        {"count fails", 0x2003, 0, 0, 0, 0, 0, 0},
        {"adapters fail", 0, 0x2003, 0, 0, 0, 0, 0},
        {"disks fail", 0, 0, 0x2003, 0, 0, 2, 0},
        {"disk pulled since the count", 0, 0, 0, 2, 0, 2, 3},
        {"adapter removed since the count", 0, 0, 0, 0, 1, 2, 3},
    };
    for (const auto& c : cases) {
        // Clears the previous case's switches. The good rebuild that follows puts three disks in
        // place, so an empty table afterwards shows that the failing rebuild replaced the old one.
        SetUp();
        ASSERT_TRUE(CTattoo::SetDriveRefresh(0, true));
        ASSERT_EQ(CTattoo::GetDriveCount(), 3);
        {
            std::lock_guard<std::mutex> lock(g_fakeInventoryLock);
            g_fakeInventory.countResult = c.count;
            g_fakeInventory.adapterResult = c.adapters;
            g_fakeInventory.diskResult = c.disks;
            g_fakeInventory.extraCount = c.extra;
            g_fakeInventory.extraAdapters = c.extraAdapters;
        }
        ASSERT_TRUE(CTattoo::SetDriveRefresh(0, true));
        // The status says that the rebuild has ended, not that the library calls succeeded.
        EXPECT_EQ(CTattoo::GetDriveRefreshStatus(), 0) << c.name;
        EXPECT_EQ(CTattoo::GetAdapterCount(), c.adapterCount) << c.name;
        EXPECT_EQ(CTattoo::GetDriveCount(), c.driveCount) << c.name;
        // Goes past the expected counts on purpose: a surplus record would first appear at disk
        // index 3 or adapter index 2, as an empty text where a refusal is due.
        for (int i = 0; i < 4; ++i) {
            std::string serial = text(CTattoo::GetDriveSerial, i);
            EXPECT_EQ(serial == "<false>", i >= c.driveCount) << c.name << " disk " << i;
            EXPECT_NE(serial, "") << c.name << " published a zero record at " << i;
            std::string name = text(CTattoo::GetAdapterName, i);
            EXPECT_EQ(name == "<false>", i >= c.adapterCount) << c.name << " adapter " << i;
            EXPECT_NE(name, "") << c.name << " published an unfilled adapter record at " << i;
        }
    }
}

// Requests while a rebuild waits on the hardware: one inventory at a time,
// the status stays in progress until the tables of the last request are in,
// and a reader never meets an entry its count does not cover.
TEST_F(Tattoo, OverlappingRebuildsRunOneAtATimeAndReportTheLast)
{
    {
        std::lock_guard<std::mutex> lock(g_fakeInventoryLock);
        g_fakeInventory.disks = generation(1, 5);
    }
    ASSERT_TRUE(CTattoo::SetDriveRefresh(0, true));

    std::atomic<bool> reading{true};
    std::atomic<int> bad{0};
    // Reads without pause across the rebuilds. The count and the serial are fetched in separate
    // calls, so the table may shrink from 5 to 4 between them; a refused index is then correct,
    // but an accepted one must yield a serial starting with 'G'.
    std::thread reader([&] {
        while (reading) {
            int n = CTattoo::GetDriveCount();
            for (int i = 0; i < n; ++i) {
                char serial[32];
                int cb = sizeof serial;
                // A shrunk table refuses the index; an answer is a real record.
                if (CTattoo::GetDriveSerial(i, serial, &cb) && serial[0] != 'G')
                    ++bad;
            }
        }
    });

    {
        std::lock_guard<std::mutex> lock(g_fakeInventoryLock);
        // Gate and disks change under one lock, so the next inventory copies generation 2 and then
        // stops.
        g_fakeInventory.hold = true;
        g_fakeInventory.disks = generation(2, 2);
    }
    ASSERT_TRUE(CTattoo::SetDriveRefresh(10, false));
    ASSERT_TRUE(waitAtGate(1));
    EXPECT_EQ(CTattoo::GetDriveRefreshStatus(), STATUS_IN_PROGRESS);
    // Served from the old tables meanwhile.
    EXPECT_EQ(CTattoo::GetDriveCount(), 5);

    // The hardware changes after the running inventory has read it.
    {
        std::lock_guard<std::mutex> lock(g_fakeInventoryLock);
        // The held inventory already has its copy of generation 2, so generation 3 can be
        // published only by a further pass.
        g_fakeInventory.disks = generation(3, 4);
    }
    // Both requests arrive while the first pass is held, so neither may start a second inventory
    // beside it. The number reported is that of the newest request at once, before its rebuild has
    // run.
    ASSERT_TRUE(CTattoo::SetDriveRefresh(11, false));
    ASSERT_TRUE(CTattoo::SetDriveRefresh(12, false));
    EXPECT_EQ(CTattoo::GetDriveRefresh(), 12);
    release();
    ASSERT_TRUE(CTattoo::WaitRefreshIdle(10000));
    reading = false;
    reader.join();

    EXPECT_EQ(CTattoo::GetDriveRefreshStatus(), 0);
    // Four disks with "G3" serials show that the last tables are in; stopping after the held pass
    // would have left the two of generation 2.
    EXPECT_EQ(CTattoo::GetDriveCount(), 4);
    EXPECT_EQ(text(CTattoo::GetDriveSerial, 3), "G3-3");
    EXPECT_EQ(bad.load(), 0);
    // The counters started at zero in SetUp. The three fills are the waiting one at the start, the
    // held one for request 10, and a single one shared by 11 and 12.
    std::lock_guard<std::mutex> lock(g_fakeInventoryLock);
    EXPECT_EQ(g_fakeInventory.mostRunning, 1);
    // The first start's pass and one more for both later requests.
    EXPECT_EQ(g_fakeInventory.inventories, 3);
}

// The status never reads 0 while the published tables are not those of
// the last request.
TEST_F(Tattoo, StatusZeroOnlyWithTheLastTablesInPlace)
{
    ASSERT_TRUE(CTattoo::SetDriveRefresh(0, true));
    for (int round = 0; round < 20; ++round) {
        // Runs 1, 2, 3, 4 and again from 1, so neighbouring rounds differ in count and tables left
        // from the round before are noticed.
        int n = 1 + round % 4;
        {
            std::lock_guard<std::mutex> lock(g_fakeInventoryLock);
            g_fakeInventory.disks = generation(round, n);
        }
        ASSERT_TRUE(CTattoo::SetDriveRefresh(round, false));
        for (;;) {
            // Polls without WaitRefreshIdle in order to catch the first moment the status reads 0.
            // The new tables must be published before the status is cleared, or this check would
            // now and then see the previous round's.
            if (CTattoo::GetDriveRefreshStatus() == 0) {
                EXPECT_EQ(CTattoo::GetDriveCount(), n) << round;
                EXPECT_EQ(text(CTattoo::GetDriveSerial, n - 1),
                          "G" + std::to_string(round) + "-" + std::to_string(n - 1));
                break;
            }
            std::this_thread::yield();
        }
    }
}

// An empty machine is a valid inventory: the rebuild succeeds, both counts are 0, and index 0 is
// already out of range.
TEST_F(Tattoo, NoAdaptersNoEntries)
{
    {
        std::lock_guard<std::mutex> lock(g_fakeInventoryLock);
        g_fakeInventory.adapters.clear();
        g_fakeInventory.disks.clear();
    }
    ASSERT_TRUE(CTattoo::SetDriveRefresh(0, true));
    EXPECT_EQ(CTattoo::GetAdapterCount(), 0);
    EXPECT_EQ(CTattoo::GetDriveCount(), 0);
    EXPECT_EQ(CTattoo::GetAdapterPort(0), 0);
    EXPECT_EQ(text(CTattoo::GetAdapterName, 0), "<false>");
}

TEST(TattooDeathTest, SecondInstanceEndsTheProcess)
{
    // The block runs in a child process, so the exit with code 1 does not end the test program;
    // the text must appear on the child's standard error.
    EXPECT_EXIT({ CTattoo second; }, ::testing::ExitedWithCode(1), "must be instantiated only once");
}

}   // namespace
