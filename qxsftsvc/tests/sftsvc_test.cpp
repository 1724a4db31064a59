// The SAF-TE service's work over the simulated bus and event log: which
// records it acts on, the slot states that follow, and what it keeps for
// the next start.
#include "sftsvc.h"

#include "qxdrvsim.h"
#include "qxevtsim.h"
#include "qxpaths.h"
#include "qxtest.h"
#include "rootpath.h"

#include <gtest/gtest.h>

#include <csignal>
#include <initializer_list>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

// Runs the simulator's command line as a separate process, with "drives" put before the given
// words; 0 means the change was made. The tests reach it only through the simulated state, as the
// service does.
int tool(std::initializer_list<const char*> words)
{
    std::vector<std::string> argv = {qxtest::builtProgram("platform/qxplatform/qxplatform"), "drives"};
    argv.insert(argv.end(), words.begin(), words.end());
    return qxtest::runProcess(argv).status;
}

// A drive event for the disk at adapter 0, target t (address kind 1).
Sel driveEvent(uint8_t trigger, uint8_t data1, uint8_t t, uint8_t version = 2)
{
    // Data byte 2 stays 0 and the target goes into data byte 3, so address kind 1 yields adapter
    // 0, channel 0, target t.
    return qxevtsim::record(0xD3, 1, trigger, data1, 0x00, t, version);
}

// Status of each slot in the enclosure at 0, 0, 6, in slot order. With the fixture below, index 0
// follows target 1 and index 2 target 3. Without that enclosure the result is empty.
std::vector<uint32_t> slotStatus()
{
    qxdrvsim::State s;
    EXPECT_EQ(qxdrvsim::read(s), 0);
    std::vector<uint32_t> out;
    const qxdrvsim::Unit* u = qxdrvsim::findUnit(s, 0, 0, 6);
    if (u != nullptr) {
        for (const qxdrvsim::Slot& slot : u->slots)
            out.push_back(slot.status);
    }
    return out;
}

TEST(SftsvcRecords, WhichRecordsMatch)
{
    const struct {
        uint8_t trigger, data1, version;
        bool match;
        Index row;
    } cases[] = {
        {0xE7, 0x0C, 2, true, 0}, {0xE7, 0xAC, 2, true, 0}, {0xE7, 0x0C, 3, false, 0}, {0xE7, 0x0D, 2, true, 1},
        {0xE7, 0x0E, 2, true, 2}, {0xE8, 0x00, 2, true, 3}, {0xE8, 0x01, 2, false, 0}, {0xE9, 0x0A, 2, true, 4},
        {0xE9, 0x0B, 2, true, 5}, {0xE9, 0x0C, 2, true, 6}, {0xE9, 0x0E, 2, true, 7},  {0xE9, 0x0D, 2, false, 0},
    };
    for (const auto& c : cases) {
        Sel s = driveEvent(c.trigger, c.data1, 1, c.version);
        Index row = 99;
        EXPECT_EQ(FindSEL(&s, &row), c.match) << std::hex << int(c.trigger) << " " << int(c.data1);
        if (c.match) {
            EXPECT_EQ(row, c.row) << std::hex << int(c.trigger) << " " << int(c.data1);
        }
    }
    Sel other = qxevtsim::record(0xD2, 1, 0xE7, 0x0C, 0, 1, 2);
    EXPECT_FALSE(FindSEL(&other, nullptr));
    const LEDSeverity severities[] = {ledFAILURE, ledNORMAL, ledNORMAL, ledWARNING,
                                      ledFAILURE, ledNORMAL, ledNORMAL, ledWARNING};
    for (Index i = 0; i < 8; ++i)
        EXPECT_EQ(vSELs.rgSELs[i].severity, severities[i]) << i;
}

TEST(SftsvcRecords, AddressKinds)
{
    const struct {
        uint32_t kind;
        uint8_t data2, data3;
        SCSIAddressType addr;
    } cases[] = {
        {1, 0x35, 0x09, {0x09, 0, 3}},    {2, 0x35, 0x09, {0x09, 5, 3}}, {3, 0x35, 0x2A, {0x09, 2, 0xFF}},
        {3, 0x00, 0x10, {0xFF, 1, 0xFF}}, {4, 0x35, 0x09, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        Sel s = qxevtsim::record(0xD3, 1, 0xE7, 0x0C, c.data2, c.data3, 2);
        SCSIAddressType a = {7, 7, 7};
        DecodeAddress(&s, c.kind, &a);
        EXPECT_EQ(a.idTarget, c.addr.idTarget) << c.kind;
        EXPECT_EQ(a.idChannel, c.addr.idChannel) << c.kind;
        EXPECT_EQ(a.idAdapter, c.addr.idAdapter) << c.kind;
    }
    Sel s = driveEvent(0xE7, 0x0C, 3);
    SCSIAddressType a = {7, 7, 7};
    EXPECT_TRUE(DecodeScsiAddress(&s, 0, &a));
    EXPECT_EQ(a.idTarget, 3);
    EXPECT_FALSE(DecodeScsiAddress(&s, 8, &a));
    EXPECT_EQ(a.idTarget, 3);
}

// The slot states the service keeps, without the record they came from.
std::string slotStates()
{
    std::istringstream in(qxtest::readFile(qxPath(kSafteSlotFile)));
    std::string out, line;
    while (std::getline(in, line))
        if (line.compare(0, 2, "R ") != 0)
            out += line + "\n";
    return out;
}

class Sftsvc : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(tool({"adapter", "2", "0"}), 0);
        ASSERT_EQ(tool({"disk", "0", "0", "1"}), 0);
        ASSERT_EQ(tool({"enclosure", "0", "0", "6"}), 0);
        ASSERT_EQ(tool({"slots", "0", "0", "6", "1", "128", "3"}), 0);
        ASSERT_EQ(tool({"disk", "0", "0", "3"}), 0);
    }
    // Releases the list for tests that end without Stop, while the fixture root still exists.
    void TearDown() override { ReleaseSAFteList(false); }

    // A failed assertion here leaves only this helper; the calling test runs on.
    static void write(const Sel& s) { ASSERT_EQ(QXEL_WriteEvent(&s, nullptr), 0); }

    // As a member it is built before SetUp runs, so each test's simulator commands and slot file
    // start from a fresh root.
    qxtest::FixtureRoot root;
};

TEST_F(Sftsvc, FailureRecordLightsTheSlotOnceAndRecoveryClearsIt)
{
    CSafteService service;
    ASSERT_EQ(service.Start(), 0u);
    write(driveEvent(0xE7, 0x0C, 3));
    write(driveEvent(0xE7, 0x0C, 3, 3));   // another format: not for this service
    write(driveEvent(0xE8, 0x00, 1));
    ASSERT_EQ(service.QueryEventLog(), 0u);
    EXPECT_EQ(slotStatus(), (std::vector<uint32_t>{0x40, 0x01, 0x02}));
    EXPECT_EQ(slotStates(), "0 0 1 2\n0 0 3 3\n");

    // Each record once: cleared by hand, the slot stays cleared.
    ASSERT_EQ(AdjustSlotState(0, 2, ledNORMAL), 0u);
    ASSERT_EQ(service.QueryEventLog(), 0u);
    EXPECT_EQ(slotStatus()[2], 0x01u);

    write(driveEvent(0xE7, 0x0D, 1));
    ASSERT_EQ(service.QueryEventLog(), 0u);
    EXPECT_EQ(slotStatus()[0], 0x01u);
    EXPECT_EQ(slotStates(), "0 0 3 3\n");
}

TEST_F(Sftsvc, WarningForAnEmptySlotChangesNothing)
{
    ASSERT_EQ(tool({"pull", "0", "0", "3"}), 0);
    CSafteService service;
    ASSERT_EQ(service.Start(), 0u);
    write(driveEvent(0xE9, 0x0E, 3));
    ASSERT_EQ(service.QueryEventLog(), 0u);
    EXPECT_EQ(slotStatus(), (std::vector<uint32_t>{0x01, 0x01, 0x01}));
    // The next scan reads on from there, past the next such record too.
    write(driveEvent(0xE7, 0x0C, 3));
    ASSERT_EQ(service.QueryEventLog(), 0u);
    EXPECT_EQ(slotStatus(), (std::vector<uint32_t>{0x01, 0x01, 0x01}));
    // Nothing kept either: a drive inserted before the next start is not
    // lit by the record of the empty slot.
    EXPECT_EQ(slotStates(), "");
    service.Stop();
    ASSERT_EQ(tool({"insert", "0", "0", "3"}), 0);
    CSafteService again;
    ASSERT_EQ(again.Start(), 0u);
    EXPECT_EQ(slotStatus()[2] & 0x40u, 0u);   // no warning
}

// Killed in the middle of a long scan, after the failure record was read:
// the state is kept, and a start after an orderly stop lights it again.
TEST_F(Sftsvc, AKillDuringAScanLosesNoLight)
{
    write(driveEvent(0xE7, 0x0C, 3));
    for (int i = 0; i < 400; ++i)
        write(qxevtsim::record(0x01, 1, 0x01, 0x01, 0, static_cast<uint8_t>(i), 2));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CSafteService service;
        if (service.Start() == 0)
            service.QueryEventLog();
        _exit(0);
    }
    bool lit = false;
    for (int i = 0; i < 5000 && !(lit = slotStatus()[2] == 0x02u); ++i)
        qxtest::pauseMs(1);
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(lit);
    EXPECT_TRUE(WIFSIGNALED(status));   // killed during the scan, not after it
    EXPECT_EQ(slotStates(), "0 0 3 3\n");
    {
        CSafteService service;
        ASSERT_EQ(service.Start(), 0u);
        service.Stop();
    }
    EXPECT_EQ(slotStatus()[2], 0x00u);
    CSafteService service;
    ASSERT_EQ(service.Start(), 0u);
    EXPECT_EQ(slotStatus()[2], 0x02u);
}

// Killed at every moment of a scan, 200 times: a failure and its recovery
// for one drive, alternately, each followed by other records. After a
// restart and a scan the kept state is always that of the latest record.
TEST_F(Sftsvc, KilledAnywhereInAScanTheKeptStateIsTheLatest)
{
    // A service that has read the log before: it knows where it stopped.
    write(qxevtsim::record(0x01, 1, 0x01, 0x01, 0, 0, 2));
    {
        CSafteService first;
        ASSERT_EQ(first.Start(), 0u);
        ASSERT_EQ(first.QueryEventLog(), 0u);
        ReleaseSAFteList(false);
    }
    for (int i = 0; i < 200; ++i) {
        const bool failure = i % 2 == 0;
        write(driveEvent(0xE7, failure ? 0x0C : 0x0D, 3));
        write(qxevtsim::record(0x01, 1, 0x01, 0x01, 0, static_cast<uint8_t>(i), 2));
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            CSafteService service;
            if (service.Start() == 0) {
                if (::write(ready[1], "r", 1) != 1)
                    _exit(1);
                service.QueryEventLog();
            }
            _exit(0);
        }
        close(ready[1]);
        char c = 0;
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        close(ready[0]);
        usleep(static_cast<useconds_t>((i % 40) * 50));
        kill(child, SIGKILL);
        ASSERT_EQ(waitpid(child, nullptr, 0), child);

        CSafteService again;
        ASSERT_EQ(again.Start(), 0u);
        ASSERT_EQ(again.QueryEventLog(), 0u);
        ASSERT_EQ(slotStates(), failure ? "0 0 3 3\n" : "") << i;
        ReleaseSAFteList(false);
    }
}

// The scan reports 0 even though the update failed. The second scan finds no new record, so the
// slot can only light from the updates kept for retry.
TEST_F(Sftsvc, FailedSlotUpdateIsTriedAgainAtTheNextScan)
{
    CSafteService service;
    ASSERT_EQ(service.Start(), 0u);
    ASSERT_EQ(tool({"fail", "writebuf"}), 0);
    write(driveEvent(0xE7, 0x0C, 3));
    ASSERT_EQ(service.QueryEventLog(), 0u);
    EXPECT_EQ(slotStatus()[2], 0x01u);
    ASSERT_EQ(tool({"fail", "none"}), 0);
    ASSERT_EQ(service.QueryEventLog(), 0u);
    EXPECT_EQ(slotStatus()[2], 0x02u);
}

// The orderly stop clears the flags; the next start lights again what the
// records had set, for the drives still inserted.
TEST_F(Sftsvc, RestartLightsTheStoredStatesOfInsertedDrives)
{
    {
        CSafteService service;
        ASSERT_EQ(service.Start(), 0u);
        write(driveEvent(0xE7, 0x0C, 3));
        write(driveEvent(0xE8, 0x00, 1));
        ASSERT_EQ(service.QueryEventLog(), 0u);
        service.Stop();
    }
    EXPECT_EQ(slotStatus(), (std::vector<uint32_t>{0x00, 0x01, 0x00}));
    ASSERT_EQ(tool({"pull", "0", "0", "1"}), 0);
    {
        CSafteService service;
        ASSERT_EQ(service.Start(), 0u);
        EXPECT_EQ(slotStatus(), (std::vector<uint32_t>{0x00, 0x01, 0x02}));
        EXPECT_EQ(slotStates(), "0 0 3 3\n");
        service.Stop();
    }
}

// A slot showing a failure and a warning shows both again after a restart.
TEST_F(Sftsvc, RestartKeepsFailureAndWarningOfOneDrive)
{
    {
        CSafteService service;
        ASSERT_EQ(service.Start(), 0u);
        write(driveEvent(0xE7, 0x0C, 3));
        write(driveEvent(0xE9, 0x0E, 3));
        ASSERT_EQ(service.QueryEventLog(), 0u);
        // 0x42 is the failure bit 0x02 together with the warning bit 0x40. The store holds them as
        // two entries with the same address, so neither replaces the other.
        EXPECT_EQ(slotStatus()[2], 0x42u);
        service.Stop();
    }
    CSafteService service;
    ASSERT_EQ(service.Start(), 0u);
    EXPECT_EQ(slotStatus()[2], 0x42u);
    service.Stop();
}

TEST_F(Sftsvc, PulledDriveReturnsItsSlotToNormal)
{
    CSafteService service;
    ASSERT_EQ(service.Start(), 0u);
    write(driveEvent(0xE7, 0x0C, 3));
    ASSERT_EQ(service.QueryEventLog(), 0u);
    ASSERT_EQ(slotStatus()[2], 0x02u);
    ASSERT_EQ(service.CheckForPulledDrive(), 0u);
    EXPECT_EQ(slotStatus()[2], 0x02u);

    ASSERT_EQ(tool({"pull", "0", "0", "3"}), 0);
    ASSERT_EQ(tool({"fail", "count"}), 0);
    EXPECT_NE(service.CheckForPulledDrive(), 0u);
    ASSERT_EQ(tool({"fail", "none"}), 0);
    // The slot status read within the last 15 seconds still shows the
    // drive (the daemon checks every 30): a service started afresh reads it.
    ReleaseSAFteList(false);
    CSafteService again;
    ASSERT_EQ(again.Start(), 0u);
    EXPECT_EQ(slotStatus()[2], 0x02u);
    ASSERT_EQ(again.CheckForPulledDrive(), 0u);
    EXPECT_EQ(slotStatus()[2], 0x01u);
    EXPECT_EQ(slotStates(), "");
}

TEST_F(Sftsvc, NoProcessorNoService)
{
    // SetUp has already added an enclosure, so the state is emptied and rebuilt with just an
    // adapter and a disk.
    ASSERT_EQ(tool({"clear"}), 0);
    ASSERT_EQ(tool({"adapter", "2", "0"}), 0);
    ASSERT_EQ(tool({"disk", "0", "0", "1"}), 0);
    CSafteService service;
    EXPECT_EQ(service.Start(), SAFTE_ERR_NOT_FOUND);
}

}   // namespace
