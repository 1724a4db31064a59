#include "qxhddapi.h"

#include "qxdrvsim.h"
#include "qxhswapi.h"
#include "qxscsapi.h"
#include "qxtest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// What the callbacks saw, shared with the worker threads.
struct Calls {
    // Guards the fields below. Tests index results without it only after waitResults has seen the
    // entry they read.
    std::mutex m;
    // Signals in both directions: callbacks announce a new result, and a test announces that
    // holdFirmware was cleared. Waiters must therefore test their own condition on each wake-up.
    std::condition_variable changed;
    std::vector<unsigned long> results;
    std::vector<ErrorType> restarts;   // results of starts made from inside a callback
    bool holdFirmware = false;         // the firmware callback waits while set
};
// Global because a DoneCallBackType receives only the result and has no context argument through
// which to reach a test object.
Calls calls;

void recordResult(unsigned long result)
{
    std::lock_guard<std::mutex> hold(calls.m);
    calls.results.push_back(result);
    calls.changed.notify_all();
}

// Tries a new start while the slot still reads busy. Both entries are appended under one lock, so
// a test that waitResults wakes for the result finds the restart entry there too.
void restartFlash(unsigned long result)
{
    ErrorType again = FlashDriveActivityLight(1, 0, 0, 1, 2);
    std::lock_guard<std::mutex> hold(calls.m);
    calls.restarts.push_back(again);
    calls.results.push_back(result);
    calls.changed.notify_all();
}

// Keeps the firmware worker inside its callback, and so its slot busy, until the test clears
// holdFirmware. The wait releases the mutex while it blocks; otherwise the test could never take
// it to clear the flag.
void heldFirmware(unsigned long result)
{
    std::unique_lock<std::mutex> hold(calls.m);
    calls.changed.wait(hold, [] { return !calls.holdFirmware; });
    calls.results.push_back(result);
    calls.changed.notify_all();
}

// Count is the total since results was last cleared, not the number of new entries, so a second
// run in the same test waits for 2. A result that came before the call counts at once; false means
// the time ran out.
bool waitResults(size_t count, int timeoutMs = 10000)
{
    std::unique_lock<std::mutex> hold(calls.m);
    return calls.changed.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                                  [&] { return calls.results.size() >= count; });
}

// Polls because the slot offers only an atomic word and nothing to wait on. It is needed even
// after waitResults: the callback records its result while the slot still reads busy, so an
// immediate new start could be refused.
bool waitIdle(WorkerInfoType& slot, int timeoutMs = 10000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (slot.htWorker.load() != 0) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::vector<std::string> traceLines()
{
    std::vector<std::string> lines;
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value; a failed read marks the test and the search goes on with the lines at hand.
    EXPECT_EQ(qxdrvsim::readTrace(lines), 0);
    return lines;
}

// Matches part of a line, so a short text is loose: "pass=1" is also found in "pass=10".
bool traced(const std::string& text)
{
    for (const std::string& l : traceLines())
        if (l.find(text) != std::string::npos)
            return true;
    return false;
}

// Rereads the trace every 5 ms. Lines from an earlier run match as well, so a test that repeats a
// run must clear the trace first.
bool waitTraced(const std::string& text, int timeoutMs = 10000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!traced(text)) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Derives the texts from the serial and the numbers from the target, so that a swapped field or
// unit shows up. Serial "S1" at target 1 gives revision "RS1", product "DISK S1", volumes 0x11,
// readiness 41 and letters 0x1001.
qxdrvsim::Unit disk(uint32_t adapter, uint32_t channel, uint32_t target, const std::string& serial)
{
    qxdrvsim::Unit u;
    u.adapter = adapter;
    u.channel = channel;
    u.target = target;
    u.serial = serial;
    u.fwRev = "R" + serial;
    u.product = "DISK " + serial;
    u.dateCode = "2026" + serial;
    u.vendor = 7;
    u.volumes = 0x10 + target;
    u.raid = 0x105;   // only the low byte reaches a record
    u.readiness = 40 + target;
    u.letters = 0x1000 + target;
    return u;
}

// A unit that shares the bus with the disks but must be left out of disk counts and disk records,
// and that refuses firmware.
qxdrvsim::Unit processor(uint32_t adapter, uint32_t channel, uint32_t target)
{
    qxdrvsim::Unit u;
    u.adapter = adapter;
    u.channel = channel;
    u.target = target;
    u.deviceType = 3;
    return u;
}

// Two adapters (type 1 numbers 0 and 1), disks on both with an enclosure
// processor between them, and two cages of 3 and 2 bays on adapter 0.
class DiskLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        {
            std::lock_guard<std::mutex> hold(calls.m);
            calls.results.clear();
            calls.restarts.clear();
            calls.holdFirmware = false;
        }
        // Without a callback set by the test itself, its workers finish silently and results stays
        // empty.
        SetActivityCallback(nullptr);
        SetFirmwareCallback(nullptr);
        qxdrvsim::Adapter a;
        a.type = 1;
        a.name = "HBA zero";
        a.brand = "QXBRAND";
        a.driver = "1.2.3";
        a.cls = 4;
        bus.adapters.push_back(a);
        // The vector holds a copy of the first adapter, so the same object can be changed for the
        // second, which keeps type, brand, driver and class.
        a.number = 1;
        a.name = "an adapter name of more than twenty";
        bus.adapters.push_back(a);
        bus.units.push_back(disk(0, 0, 1, "S1"));
        bus.units.push_back(processor(0, 0, 6));
        bus.units.push_back(disk(0, 0, 2, "S2"));
        bus.units.push_back(disk(1, 0, 3, "S3"));
        qxdrvsim::Cage c;
        c.address = 0x100;
        for (uint32_t t : {1u, 2u, 9u}) {
            qxdrvsim::Bay b;
            b.target = t;
            // Taken before the push, so the three bays get locations 0, 1 and 2. Target 9 has no
            // unit on the bus, which makes that bay the empty one.
            b.location = static_cast<uint32_t>(c.bays.size());
            c.bays.push_back(b);
        }
        bus.cages.push_back(c);
        c.address = 0x200;
        // Drops the third bay and keeps locations 0 and 1; only the targets change, to 4 and 5.
        c.bays.resize(2);
        c.bays[0].target = 4;
        c.bays[1].target = 5;
        bus.cages.push_back(c);
        bus.passMs = 5;
        store();
    }
    // The workers are detached, so nothing can join them. A flash is stopped, which frees its slot
    // at once, while a firmware run has to be waited out. The callbacks are cleared only after
    // that, so a run still in progress reports to the callback it was started under.
    void TearDown() override
    {
        StopActivity();
        waitIdle(g_Flasher);
        waitIdle(g_Firmware);
        SetActivityCallback(nullptr);
        SetFirmwareCallback(nullptr);
    }
    // A failed assertion leaves only this function; the calling test is marked as failed but
    // carries on.
    void store() { ASSERT_EQ(qxdrvsim::store(bus), 0); }

    // Constructed before SetUp and destroyed after TearDown, so every store and trace read of a
    // test falls within its lifetime.
    qxtest::FixtureRoot root;
    // The test's own description of the bus. What the library changes, such as a cage light, does
    // not appear here and has to be read back from the simulator.
    qxdrvsim::State bus;
};

TEST(DiskLibraryRecords, LayoutsAreTheWireFormats)
{
    EXPECT_EQ(offsetof(CageInfoType, nBays), 2u);
    EXPECT_EQ(offsetof(CageInfoType, rgBays), 4u);
    EXPECT_EQ(offsetof(BayInfoType, location), 2u);
    EXPECT_EQ(sizeof(CageInfoType), 36u);

    EXPECT_EQ(offsetof(AdapterScsiInfoType, pName), 8u);
    EXPECT_EQ(offsetof(AdapterScsiInfoType, pMfg), 28u);
    EXPECT_EQ(offsetof(AdapterScsiInfoType, pDriverVersion), 48u);
    EXPECT_EQ(sizeof(AdapterScsiInfoType), 78u);

    const struct {
        size_t offset, expected;
    } drive[] = {{offsetof(DriveConfigInfoType, pProductRev), 12}, {offsetof(DriveConfigInfoType, nVendorNameID), 32},
                 {offsetof(DriveConfigInfoType, pDateCode), 36},   {offsetof(DriveConfigInfoType, pSerialNum), 45},
                 {offsetof(DriveConfigInfoType, pProductID), 65},  {offsetof(DriveConfigInfoType, dwVolumns), 95},
                 {offsetof(DriveConfigInfoType, bRaidLevel), 99},  {offsetof(DriveConfigInfoType, dwLocator), 100},
                 {offsetof(DriveConfigInfoType, fFound), 104},     {sizeof(DriveConfigInfoType), 108}};
    for (const auto& d : drive)
        EXPECT_EQ(d.offset, d.expected);

    // A cage record is little-endian on the wire.
    CageInfoType cage;
    memset(&cage, 0, sizeof cage);
    cage.cageAddr = 0x1234;
    cage.rgBays[1].location = 0x0102;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&cage);
    EXPECT_EQ(bytes[0], 0x34);
    EXPECT_EQ(bytes[1], 0x12);
    EXPECT_EQ(bytes[4 + 4 + 2], 0x02);
    EXPECT_EQ(bytes[4 + 4 + 3], 0x01);
}

TEST_F(DiskLibrary, ErrorCodesOfTheLibrary)
{
    EXPECT_EQ(ERR_NO_MEMORY, 0x100011u);
    EXPECT_EQ(ERR_WORKER_BUSY, 0x10001Au);
    EXPECT_EQ(ERR_NOT_SUPPORTED, 0x1000FFu);
    EXPECT_EQ(ERR_CAGE_NOT_FOUND, 0x100801u);
    EXPECT_EQ(ERR_TARGET_NOT_IN_CAGE, 0x100A02u);

    for (int a : {0, 1, -1, 300})
        EXPECT_EQ(DeepFormatDrive(a, a, a, a), ERR_NOT_SUPPORTED);
    // The cage address is looked up first; no cage has 0x300, so target 1 being valid elsewhere
    // does not help.
    EXPECT_EQ(SFStartFlashPower(1, 0x300), ERR_CAGE_NOT_FOUND);
    EXPECT_EQ(SFStartFlashPower(4, 0x100), ERR_TARGET_NOT_IN_CAGE);   // target 4 is in the other cage
    // The cage address is cut to 16 bits, the target to 8.
    EXPECT_EQ(SFStartFlashPower(1 + 256, 0x10100), 0u);

    // 100 passes of 50 ms last about 5 seconds, long enough for the second start to find the
    // worker running.
    bus.passMs = 50;
    store();
    ASSERT_EQ(FlashDriveActivityLight(1, 0, 0, 1, 100), 0u);
    // Refused although it names another target: there is one activity slot for the whole library,
    // not one per drive.
    EXPECT_EQ(FlashDriveActivityLight(1, 0, 0, 2, 1), ERR_WORKER_BUSY);
    ASSERT_TRUE(waitTraced("pass=1"));
    EXPECT_EQ(StopActivity(), 0u);
    // Waits for the exercise to end before the bus is changed below.
    ASSERT_TRUE(waitTraced("stopped=1"));

    // Makes the unit list impossible to allocate; both the count and the record call need that
    // list and must report it the same way.
    bus.failing = {"count-huge"};
    store();
    Index disks = 99, adapters = 0;
    EXPECT_EQ(CountAdapterUnits(&disks, &adapters), ERR_NO_MEMORY);
    DriveConfigInfoType records[2];
    EXPECT_EQ(GetAllDiskConfigInfo(records, 2), ERR_NO_MEMORY);
}

// Platform failures come back unchanged, and leave the caller's outputs alone.
TEST_F(DiskLibrary, PlatformFailuresPassUnchanged)
{
    const struct {
        const char* call;
        ErrorType (*run)();
        ErrorType expected;
    } cases[] = {
        {"map", [] { return FlashDriveActivityLight(1, 0, 0, 1, 1); }, SCSI_ERR_SIMULATED},
        {"map",
         [] {
             sdType s = {nullptr, 0};
             return UpdateDriveFWImage(1, 0, 0, 1, s);
         },
         SCSI_ERR_SIMULATED},
        {"map",
         [] {
             Index l = 77;
             ErrorType rc = GetDriveReadiness(1, 0, 0, 1, &l);
             return l == 77 ? rc : 0;
         },
         SCSI_ERR_SIMULATED},
        {"discover",
         [] {
             int n = 5;
             return InitializeDiags(nullptr, &n);
         },
         HSW_ERR_SIMULATED},
        {"led", [] { return SFStartFlashPower(1, 0x100); }, HSW_ERR_SIMULATED},
        {"desc", [] { return SFStartFlashPower(1, 0x100); }, HSW_ERR_SIMULATED},
        {"count",
         [] {
             Index d, a;
             return CountAdapterUnits(&d, &a);
         },
         SCSI_ERR_SIMULATED},
        {"drives",
         [] {
             DriveConfigInfoType r[1];
             return GetAllDiskConfigInfo(r, 1);
         },
         SCSI_ERR_SIMULATED},
        {"details",
         [] {
             Index d, a;
             AdapterScsiInfoType r[2];
             return CountAdapterUnits(&d, &a) == 0 ? GetAllAdapterInfo(r) : 0;
         },
         SCSI_ERR_SIMULATED},
        {"raid",
         [] {
             Index l;
             return GetRaidLevel(0, 0, 1, &l);
         },
         SCSI_ERR_SIMULATED},
    };
    for (const auto& c : cases) {
        bus.failing = {c.call};
        store();
        EXPECT_EQ(c.run(), c.expected) << c.call;
    }
    bus.failing.clear();
    store();
    EXPECT_EQ(FlashDriveActivityLight(2, 0, 0, 1, 1), static_cast<ErrorType>(SCSI_ERR_NO_ADAPTER));
    EXPECT_EQ(g_Flasher.htWorker.load(), 0);
}

TEST_F(DiskLibrary, FlashWorkerLife)
{
    SetActivityCallback(recordResult);
    ASSERT_EQ(FlashActivityLightAllDrives(1, 0, 0, 3), 0u);
    // Three passes of 5 ms keep the worker running for a while after the start has returned.
    EXPECT_NE(g_Flasher.htWorker.load(), 0);
    ASSERT_TRUE(waitResults(1));
    ASSERT_TRUE(waitIdle(g_Flasher));
    EXPECT_EQ(calls.results[0], 0ul);
    // The all-drives call uses target 255 in place of a single target id.
    EXPECT_TRUE(traced("exercise adapter=0 channel=0 target=255 passes=3"));
    EXPECT_TRUE(traced("activity adapter=0 channel=0 target=255 pass=3 level=1"));
    EXPECT_TRUE(traced("exercise-end adapter=0 channel=0 target=255 done=3 stopped=0 level=0"));

    // The pass count keeps its low 16 bits; the adapter maps to its id.
    ASSERT_EQ(qxdrvsim::clearTrace(), 0);
    // 65538 passes are cut to 2. Type 1, number 1 maps to adapter id 1, and the result counts as
    // the second since SetUp.
    ASSERT_EQ(FlashDriveActivityLight(1, 1, 0, 3, 65536 + 2), 0u);
    ASSERT_TRUE(waitResults(2));
    ASSERT_TRUE(waitIdle(g_Flasher));
    EXPECT_TRUE(traced("exercise adapter=1 channel=0 target=3 passes=2"));

    // Zero passes stop, also when nothing flashes.
    EXPECT_EQ(FlashDriveActivityLight(1, 0, 0, 1, 0), 0u);
}

TEST_F(DiskLibrary, RestartFromTheCallbackIsRefused)
{
    SetActivityCallback(restartFlash);
    ASSERT_EQ(FlashDriveActivityLight(1, 0, 0, 1, 1), 0u);
    ASSERT_TRUE(waitResults(1));
    ASSERT_TRUE(waitIdle(g_Flasher));
    // Exactly one entry shows that the refused start did not lead to another run, which would have
    // called back again.
    ASSERT_EQ(calls.restarts.size(), 1u);
    EXPECT_EQ(calls.restarts[0], ERR_WORKER_BUSY);
    // Once the callback has run, a start succeeds again.
    SetActivityCallback(recordResult);
    EXPECT_EQ(FlashDriveActivityLight(1, 0, 0, 1, 1), 0u);
    ASSERT_TRUE(waitResults(2));
}

// A stop frees the slot at once; a new start then owns the status, and the
// stopped worker's late callback never overwrites it.
TEST_F(DiskLibrary, StopThenStartKeepsTheNewStatus)
{
    // 1000 passes of 40 ms would last 40 seconds, so within the test's waits the first run can end
    // only by being stopped.
    bus.passMs = 40;
    bus.units[0].present = true;
    store();
    SetActivityCallback(recordResult);
    for (int round = 0; round < 5; ++round) {
        ASSERT_EQ(qxdrvsim::clearTrace(), 0);
        ASSERT_EQ(FlashDriveActivityLight(1, 0, 0, 1, 1000), 0u);
        ASSERT_TRUE(waitTraced("pass=1"));
        EXPECT_EQ(StopActivity(), 0u);
        // Idle as soon as the stop returns, even if the old worker is still finishing its pass;
        // this is what lets the next start succeed.
        EXPECT_EQ(g_Flasher.htWorker.load(), 0);
        // Target 7 holds no unit: the new run ends at once with its own result.
        ASSERT_EQ(FlashDriveActivityLight(1, 0, 0, 7, 1), 0u);
        // The slot now belongs to the new run, so waitIdle says nothing about the stopped worker.
        // Its trace line shows that its exercise ended, and the short sleep after the idle check
        // leaves time for a late callback.
        ASSERT_TRUE(waitTraced("stopped=1"));
        ASSERT_TRUE(waitIdle(g_Flasher));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The stopped worker is not covered by waitIdle and could still be reporting, so results
        // is read and cleared under the lock.
        std::lock_guard<std::mutex> hold(calls.m);
        ASSERT_FALSE(calls.results.empty());
        // Checks the last entry, not the number of entries: a result of the stopped worker
        // arriving late would stand behind the new run's and be caught here.
        EXPECT_EQ(calls.results.back(), static_cast<unsigned long>(SCSI_ERR_NO_UNIT)) << "round " << round;
        calls.results.clear();
    }
}

// Target 7 holds no unit: each worker ends about as soon as it starts, often
// before its starting call has returned. None may leave its slot busy.
TEST_F(DiskLibrary, AWorkerThatEndsAtOnceNeverLeavesTheSlotBusy)
{
    SetActivityCallback(recordResult);
    SetFirmwareCallback(recordResult);
    uint8_t byte = 0x5a;
    sdType image = {&byte, 1};
    // Even runs flash and odd runs load firmware, so both slots go through the same race: the
    // worker may finish before the starting call has recorded its handle.
    for (size_t run = 0; run < 100; ++run) {
        bool flash = run % 2 == 0;
        ErrorType started = flash ? FlashDriveActivityLight(1, 0, 0, 7, 1) : UpdateDriveFWImage(1, 0, 0, 7, image);
        ASSERT_EQ(started, 0u) << "run " << run;
        // Both workers append to the same list, so after run 0 one result is due, after run 1 two,
        // and so on. The wait also keeps the single image byte valid until the firmware callback
        // has run.
        ASSERT_TRUE(waitResults(run + 1)) << "run " << run;
        ASSERT_TRUE(waitIdle(flash ? g_Flasher : g_Firmware, 2000)) << "run " << run;
    }
}

TEST_F(DiskLibrary, FirmwareReachesTheDrive)
{
    // The bytes start 1, 8, 15, which is why the trace line below shows head=0108. The vector
    // outlives both firmware runs, as the library keeps only a pointer to it.
    std::vector<uint8_t> image(3000);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i * 7 + 1);
    {
        std::lock_guard<std::mutex> hold(calls.m);
        // Set before the start; otherwise the callback could pass through before the busy check.
        calls.holdFirmware = true;
    }
    SetFirmwareCallback(heldFirmware);
    sdType s = {image.data(), static_cast<uint32_t>(image.size())};
    ASSERT_EQ(UpdateDriveFWImage(1, 0, 0, 2, s), 0u);
    // Busy until the callback has run.
    ASSERT_TRUE(waitTraced("firmware adapter=0 channel=0 target=2 bytes=3000 head=0108"));
    EXPECT_EQ(UpdateDriveFWImage(1, 0, 0, 2, s), ERR_WORKER_BUSY);
    {
        std::lock_guard<std::mutex> hold(calls.m);
        calls.holdFirmware = false;
        calls.changed.notify_all();
    }
    ASSERT_TRUE(waitResults(1));
    ASSERT_TRUE(waitIdle(g_Firmware));
    EXPECT_EQ(calls.results[0], 0ul);
    // Compares all 3000 bytes the drive received, where the trace shows only the length and the
    // first two.
    std::string stored = qxtest::readFile(qxdrvsim::imageFile(0, 0, 2));
    EXPECT_EQ(stored, std::string(image.begin(), image.end()));

    // A processor takes no firmware: the SCSI library's result comes back.
    SetFirmwareCallback(recordResult);
    // The start itself succeeds; that target 6 is no disk is learned by the worker and comes only
    // through the callback.
    ASSERT_EQ(UpdateDriveFWImage(1, 0, 0, 6, s), 0u);
    ASSERT_TRUE(waitResults(2));
    EXPECT_EQ(calls.results[1], static_cast<unsigned long>(SCSI_ERR_NOT_DISK));
}

TEST_F(DiskLibrary, CagesAndPowerLights)
{
    int count = -1;
    EXPECT_EQ(InitializeDiags(nullptr, &count), 0u);
    EXPECT_EQ(count, 2);

    CageInfoType cages[QX_CAGES_MAX];
    // The 0xEE fill makes untouched memory visible: bays beyond nBays and records beyond the count
    // must still hold it.
    memset(cages, 0xEE, sizeof cages);
    ASSERT_EQ(InitializeDiags(cages, &count), 0u);
    EXPECT_EQ(cages[0].cageAddr, 0x100);
    EXPECT_EQ(cages[0].nBays, 3);
    EXPECT_EQ(cages[0].rgBays[1].idTarget, 2);
    EXPECT_EQ(cages[0].rgBays[1].bPresent, 1);
    EXPECT_EQ(cages[0].rgBays[2].bPresent, 0);   // target 9 holds no drive
    EXPECT_EQ(cages[0].rgBays[2].location, 2);
    EXPECT_EQ(cages[1].nBays, 2);
    EXPECT_EQ(cages[1].rgBays[2].idTarget, 0xEE);   // beyond nBays: as the caller left it
    EXPECT_EQ(cages[2].cageAddr, 0xEEEE);

    // Target 2 is the second bay of cage 0x100, so the trace shows cage 256, bay 1. Bays are
    // addressed by position there, not by target id.
    ASSERT_EQ(SFStartFlashPower(2, 0x100), 0u);
    EXPECT_TRUE(traced("light cage=256 bay=1 level=1"));
    ASSERT_EQ(SFStopFlashPower(5, 0x200), 0u);
    EXPECT_TRUE(traced("light cage=512 bay=1 level=0"));
    // The light was switched in the simulator's state, so it is read back into a separate object.
    qxdrvsim::State now;
    ASSERT_EQ(qxdrvsim::read(now), 0);
    EXPECT_EQ(now.cages[0].bays[1].light, 1u);

    // A pulled drive leaves its bay empty.
    bus.units[2].present = false;
    store();
    ASSERT_EQ(InitializeDiags(cages, &count), 0u);
    EXPECT_EQ(cages[0].rgBays[1].bPresent, 0);
}

TEST_F(DiskLibrary, CageCapacities)
{
    // 12 bays in one cage, 30 cages: the records hold 8 bays and 24 cages.
    bus.cages.clear();
    for (uint32_t i = 0; i < 30; ++i) {
        qxdrvsim::Cage c;
        c.address = 0x1000 + i;
        // Only the first cage has 12 bays; each target equals its bay index, so record bay 7 must
        // show target 7.
        for (uint32_t b = 0; b < (i == 0 ? 12u : 1u); ++b) {
            qxdrvsim::Bay bay;
            bay.target = b;
            c.bays.push_back(bay);
        }
        bus.cages.push_back(c);
    }
    store();
    // One record more than the library may fill; it serves as a guard that must keep its 0xEE
    // bytes.
    CageInfoType cages[QX_CAGES_MAX + 1];
    memset(cages, 0xEE, sizeof cages);
    int count = 0;
    ASSERT_EQ(InitializeDiags(cages, &count), 0u);
    EXPECT_EQ(count, QX_CAGES_MAX);
    EXPECT_EQ(cages[0].nBays, 8);
    EXPECT_EQ(cages[0].rgBays[7].idTarget, 7);
    // The last reported cage is index 23 of the 30, at address 0x1017.
    EXPECT_EQ(cages[QX_CAGES_MAX - 1].cageAddr, 0x1000 + QX_CAGES_MAX - 1);
    EXPECT_EQ(cages[QX_CAGES_MAX].cageAddr, 0xEEEE);

    // A descriptor that cannot be read: its result, and still the count.
    bus.failing = {"desc"};
    store();
    // Reset so that the count checked below can only come from the failing call.
    count = 0;
    EXPECT_EQ(InitializeDiags(cages, &count), static_cast<ErrorType>(HSW_ERR_SIMULATED));
    EXPECT_EQ(count, QX_CAGES_MAX);
}

TEST_F(DiskLibrary, DiskRecordsAndTheirLimits)
{
    Index disks = 0, adapters = 0;
    ASSERT_EQ(CountAdapterUnits(&disks, &adapters), 0u);
    EXPECT_EQ(disks, 3u);   // the enclosure processor is no disk
    EXPECT_EQ(adapters, 2u);
    adapters = 0;
    EXPECT_EQ(CountAdapterUnits(nullptr, &adapters), 0u);
    EXPECT_EQ(adapters, 2u);

    DriveConfigInfoType records[5];
    const DriveConfigInfoType* r = records;
    memset(records, 0xAA, sizeof records);
    ASSERT_EQ(GetAllDiskConfigInfo(records, 0), 0u);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(records)[0], 0xAA);

    ASSERT_EQ(GetAllDiskConfigInfo(records, 2), 0u);
    // The unary plus yields a plain value. EXPECT_EQ takes its arguments by reference, and a field
    // of a packed record may be unaligned.
    EXPECT_EQ(+r[0].targetID, 1u);
    EXPECT_EQ(+r[1].targetID, 2u);   // the processor between them is skipped
    // With a limit of 2, the third record must keep its fill even though a third disk exists.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&records[2])[0], 0xAA);

    ASSERT_EQ(GetAllDiskConfigInfo(records, 5), 0u);
    EXPECT_EQ(+r[2].adapterID, 1u);
    EXPECT_EQ(+r[2].targetID, 3u);
    EXPECT_EQ(std::string(r[0].pProductRev), "RS1");
    EXPECT_EQ(std::string(r[0].pSerialNum), "S1");
    EXPECT_EQ(std::string(r[0].pProductID), "DISK S1");
    EXPECT_EQ(std::string(r[0].pDateCode), "2026S1");
    EXPECT_EQ(+r[0].nVendorNameID, 7);
    EXPECT_EQ(+r[0].dwVolumns, 0x11u);
    // The unit's RAID word 0x105 is cut to its low byte, 5.
    EXPECT_EQ(+r[0].bRaidLevel, 5);
    EXPECT_EQ(+r[0].dwLocator, 0u);
    EXPECT_EQ(+r[0].fFound, 0);
    const DriveConfigInfoType zero = {};
    // Three disks for five records: the two left over are cleared to zero and do not keep the 0xAA
    // fill.
    EXPECT_EQ(memcmp(&records[3], &zero, sizeof zero), 0);
    EXPECT_EQ(memcmp(&records[4], &zero, sizeof zero), 0);

    // Texts that fill their fields: no terminator, never past the source.
    bus.units[0].dateCode = "0123456789";
    bus.units[0].serial = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    store();
    ASSERT_EQ(GetAllDiskConfigInfo(records, 1), 0u);
    EXPECT_EQ(std::string(r[0].pDateCode, 9), "012345678");
    EXPECT_EQ(std::string(r[0].pSerialNum, 20), "ABCDEFGHIJKLMNOPQRST");
    // pProductID begins right behind pSerialNum, so its first letter would be lost if the long
    // serial ran over.
    EXPECT_EQ(r[0].pProductID[0], 'D');
}

TEST_F(DiskLibrary, EmptyBusIsNoFailure)
{
    bus.units.clear();
    store();
    // Starts at 9 so that the expected 0 must have been written by the call.
    Index disks = 9, adapters = 0;
    EXPECT_EQ(CountAdapterUnits(&disks, &adapters), 0u);
    EXPECT_EQ(disks, 0u);
    DriveConfigInfoType records[2];
    memset(records, 0xAA, sizeof records);
    EXPECT_EQ(GetAllDiskConfigInfo(records, 2), 0u);
    const DriveConfigInfoType zero = {};
    EXPECT_EQ(memcmp(&records[0], &zero, sizeof zero), 0);
}

TEST_F(DiskLibrary, AdapterRecords)
{
    Index disks = 0, adapters = 0;
    ASSERT_EQ(CountAdapterUnits(&disks, &adapters), 0u);
    ASSERT_EQ(adapters, 2u);
    AdapterScsiInfoType records[2];
    memset(records, 0xAA, sizeof records);
    ASSERT_EQ(GetAllAdapterInfo(records), 0u);
    EXPECT_EQ(+records[1].nPort, 1u);
    EXPECT_EQ(+records[1].nClass, 4u);
    EXPECT_EQ(std::string(records[0].pName), "HBA zero");
    EXPECT_EQ(std::string(records[1].pName, 20), "an adapter name of m");
    EXPECT_EQ(std::string(records[0].pMfg), "QXBRAND");
    EXPECT_EQ(std::string(records[0].pDriverVersion), "1.2.3");
}

TEST_F(DiskLibrary, DriveQueriesAndLogPage)
{
    Index level = 0;
    ASSERT_EQ(GetDriveReadiness(1, 1, 0, 3, &level), 0u);
    // The disk at target 3 was given readiness 40 + 3.
    EXPECT_EQ(level, 43u);
    ASSERT_EQ(GetRaidLevel(0, 0, 2, &level), 0u);
    // The full word comes back here, while the disk record keeps only its low byte.
    EXPECT_EQ(level, 0x105u);
    EXPECT_EQ(GetAllDriveLetters(0, 0, 2), 0x1002u);
    // The return value is the letter mask itself, so a target without a unit gives 0 and no error
    // code.
    EXPECT_EQ(GetAllDriveLetters(0, 0, 9), 0u);

    uint8_t page[8] = {0x32, 0, 1, 2, 3, 4, 5, 6};
    ASSERT_EQ(WriteDriveLogPage(0, 0, 1, sdType{page, sizeof page}, 12345), 0u);
    uint8_t back[12];
    memset(back, 0xFF, sizeof back);
    ASSERT_EQ(ReadDriveLogPage(0, 0, 1, sdType{back, sizeof back}), 0u);
    EXPECT_EQ(memcmp(back, page, sizeof page), 0);
    // The page has 8 bytes; the byte behind it reads 0 although the buffer was filled with 0xFF.
    EXPECT_EQ(back[8], 0);
    EXPECT_EQ(ReadDriveLogPage(0, 0, 9, sdType{back, sizeof back}), static_cast<ErrorType>(SCSI_ERR_NO_UNIT));
}

TEST_F(DiskLibrary, DeInitializeStopsAndClosesEveryAdapter)
{
    // 500 passes of 50 ms last 25 seconds, so the exercise is still running when the library is
    // shut down.
    bus.passMs = 50;
    store();
    ASSERT_EQ(FlashDriveActivityLight(1, 0, 0, 1, 500), 0u);
    // A stop reaches an exercise that runs, not one still starting.
    ASSERT_TRUE(waitTraced("pass=1"));
    EXPECT_EQ(DeInitializeDiags(), 0u);
    EXPECT_EQ(g_Flasher.htWorker.load(), 0);
    EXPECT_TRUE(traced("exercise-stop"));
    EXPECT_TRUE(traced("close adapter=0"));
    EXPECT_TRUE(traced("close adapter=1"));
    // The slot is already free, but the worker may still be ending its pass; waiting for its last
    // line keeps it from running on into the teardown.
    ASSERT_TRUE(waitTraced("stopped=1"));
}

qxdrvsim::Adapter namedAdapter(uint32_t number)
{
    qxdrvsim::Adapter a;
    a.type = 2;
    a.number = number;
    a.cls = 9;
    a.name = "added " + std::to_string(number);
    return a;
}

// The bus changes between a caller's count and its fill: the fill keeps to
// the table the count sized, and leaves the records of lost adapters alone.
TEST_F(DiskLibrary, AdapterFillKeepsToTheCountedTable)
{
    const struct {
        const char* name;
        int change;
        Index written;
    } cases[] = {{"two added", 2, 2}, {"one removed", -1, 1}, {"unchanged", 0, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bus.adapters.resize(2);
        store();
        Index disks = 0, adapters = 0;
        ASSERT_EQ(CountAdapterUnits(&disks, &adapters), 0u);
        ASSERT_EQ(adapters, 2u);
        if (c.change > 0)
            for (int i = 0; i < c.change; ++i)
                bus.adapters.push_back(namedAdapter(static_cast<uint32_t>(10 + i)));
        else
            bus.adapters.resize(static_cast<size_t>(2 + c.change));
        store();

        std::vector<AdapterScsiInfoType> table(adapters + 1);   // one record more than counted, as a guard
        memset(table.data(), 0xAA, table.size() * sizeof table[0]);
        ASSERT_EQ(GetAllAdapterInfo(table.data()), 0u);
        for (Index i = 0; i < c.written; ++i) {
            EXPECT_EQ(+table[i].nPort, i);
            EXPECT_EQ(std::string(table[i].pName, strnlen(table[i].pName, 20)),
                      std::string(bus.adapters[i].name, 0, 20));
        }
        for (Index i = c.written; i < table.size(); ++i)
            EXPECT_EQ(reinterpret_cast<const uint8_t*>(&table[i])[0], 0xAA) << "record " << i << " written";
    }
}

// Each caller keeps to its own count: another thread that counted a bigger
// bus later does not widen this thread's table.
TEST_F(DiskLibrary, AdapterFillKeepsToTheCountOfItsOwnThread)
{
    bus.adapters.resize(1);
    store();
    Index disks = 0, adapters = 0;
    ASSERT_EQ(CountAdapterUnits(&disks, &adapters), 0u);
    ASSERT_EQ(adapters, 1u);
    std::thread other([this] {
        bus.adapters.push_back(namedAdapter(10));
        bus.adapters.push_back(namedAdapter(11));
        store();
        Index d = 0, a = 0;
        EXPECT_EQ(CountAdapterUnits(&d, &a), 0u);
        EXPECT_EQ(a, 3u);
    });
    other.join();
    AdapterScsiInfoType table[2];
    memset(table, 0xAA, sizeof table);
    ASSERT_EQ(GetAllAdapterInfo(table), 0u);
    EXPECT_EQ(std::string(table[0].pName), "HBA zero");
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&table[1])[0], 0xAA);
}

// A unit pulled between the bus's count and its list is neither counted
// nor reported as a disk.
TEST_F(DiskLibrary, AUnitPulledAfterTheCountIsNoDisk)
{
    bus.failing = {"count-stale"};
    store();
    Index disks = 0, adapters = 0;
    ASSERT_EQ(CountAdapterUnits(&disks, &adapters), 0u);
    EXPECT_EQ(disks, 3u);
    DriveConfigInfoType records[4];
    memset(records, 0xAA, sizeof records);
    ASSERT_EQ(GetAllDiskConfigInfo(records, 4), 0u);
    EXPECT_EQ(+records[2].targetID, 3u);
    const DriveConfigInfoType zero = {};
    EXPECT_EQ(memcmp(&records[3], &zero, sizeof zero), 0);
}

// Adapters and disks come and go while callers count and fill tables of
// exactly the counted size (AddressSanitizer builds see any write past them).
TEST_F(DiskLibrary, InventoryWhileTheBusChanges)
{
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        for (uint32_t round = 0; !stop; ++round) {
            qxdrvsim::update([&](qxdrvsim::State& state) {
                if (round % 2 == 0) {
                    state.adapters.push_back(namedAdapter(20 + round % 7));
                    state.units.push_back(disk(0, 1, round % 15, "C" + std::to_string(round)));
                } else if (state.adapters.size() > 1) {
                    state.adapters.pop_back();
                    if (!state.units.empty())
                        state.units.erase(state.units.begin());
                }
                return true;
            });
        }
    });
    for (int i = 0; i < 300; ++i) {
        Index disks = 0, adapters = 0;
        if (CountAdapterUnits(&disks, &adapters) != 0)
            continue;
        std::unique_ptr<AdapterScsiInfoType[]> a(new AdapterScsiInfoType[adapters ? adapters : 1]);
        GetAllAdapterInfo(a.get());
        std::unique_ptr<DriveConfigInfoType[]> d(new DriveConfigInfoType[disks ? disks : 1]);
        GetAllDiskConfigInfo(d.get(), disks);
    }
    stop = true;
    churn.join();
}

}   // namespace
