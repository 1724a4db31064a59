// The simulated SCSI library over the bus the qxplatform tool describes.
#include "qxscsapi.h"

#include "qxdrvsim.h"
#include "qxtest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs the built qxplatform program with "drives" ahead of the words and returns its exit status.
// The bus is thus changed from a separate process, and the library under test has to pick the
// change up from the shared state. The tests below expect 0 for an accepted command and 2 for a
// refused one.
int tool(std::initializer_list<const char*> words)
{
    std::vector<std::string> argv = {qxtest::builtProgram("platform/qxplatform/qxplatform"), "drives"};
    argv.insert(argv.end(), words.begin(), words.end());
    return qxtest::runProcess(argv).status;
}

// Takes the same route as tool() but returns the printed text and drops the exit status, so a
// command that failed shows up as text that is not found.
std::string toolOutput(std::initializer_list<const char*> words)
{
    std::vector<std::string> argv = {qxtest::builtProgram("platform/qxplatform/qxplatform"), "drives"};
    argv.insert(argv.end(), words.begin(), words.end());
    return qxtest::runProcess(argv).out;
}

// The text must lie within one trace line. The trace is read anew on each call, so a test can poll
// this while an exercise runs in another thread. A failed read marks the test as failed but does
// not end it.
bool traced(const std::string& text)
{
    std::vector<std::string> lines;
    EXPECT_EQ(qxdrvsim::readTrace(lines), 0);
    for (const std::string& l : lines)
        if (l.find(text) != std::string::npos)
            return true;
    return false;
}

// Gives each test the same small bus: adapter 0 with a disk at target 1 and an enclosure processor
// at target 6, and adapter 1 with a disk at target 2.
class ScsiLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Adapters go in before units, since a unit on an adapter that does not exist is refused.
        // The order also fixes their indexes: number 0 becomes index 0 and number 1 index 1, which
        // the later addresses use.
        ASSERT_EQ(tool({"adapter", "2", "0", "class=6", "name=Bus A", "brand=QX", "driver=4.0"}), 0);
        ASSERT_EQ(tool({"adapter", "2", "1"}), 0);
        // The serial number has 22 characters for a field of 20 and the date exactly the 10 of its
        // field, so both edges of the text copy are met. The ready and letters values are read
        // back by the query test.
        ASSERT_EQ(tool({"disk", "0", "0", "1", "fw=B2", "serial=0123456789ABCDEFGHIJKL", "date=2026122699", "ready=3",
                        "letters=12"}),
                  0);
        ASSERT_EQ(tool({"enclosure", "0", "0", "6"}), 0);
        ASSERT_EQ(tool({"disk", "1", "0", "2"}), 0);
        ASSERT_EQ(tool({"cage", "0x100", "0", "0", "1", "2"}), 0);
        // At 10 ms a pass, 3 passes take at least 30 ms, while 60000 passes would take ten
        // minutes, so a quick return from those must come from the stop.
        ASSERT_EQ(tool({"pass-ms", "10"}), 0);
    }
    // A member is constructed before SetUp runs, so the root is there before the first tool call.
    qxtest::FixtureRoot root;
};

TEST_F(ScsiLibrary, UnitsInTheBusOrder)
{
    ScsiIndex adapters = 0, units = 0;
    ASSERT_EQ(ScsiCountAllUnits(&adapters, &units), 0u);
    EXPECT_EQ(adapters, 2u);
    EXPECT_EQ(units, 3u);
    DriveInfoType list[3];
    ASSERT_EQ(ScsiGetAllDrives(list, 3), 0u);
    EXPECT_EQ(list[0].addr.idTarget, 1);
    EXPECT_EQ(list[1].disk.deviceType & 0x1F, 3);
    EXPECT_EQ(list[2].addr.idAdapter, 1);
    // Texts fill their fields without a terminator.
    EXPECT_EQ(std::string(list[0].disk.szSerialNum, 20), "0123456789ABCDEFGHIJ");
    // The length has to be given: ten characters fill the field, and a string built from the bare
    // pointer would read on into the next field looking for a NUL.
    EXPECT_EQ(std::string(list[0].disk.szDateCode, 10), "2026122699");

    // No adapter has id 99, so finding 1 afterwards proves that the call wrote the result.
    uint32_t id = 99;
    ASSERT_EQ(ScsiMapAdapter(2, 1, &id, 1), 0u);
    EXPECT_EQ(id, 1u);
    EXPECT_EQ(ScsiMapAdapter(3, 0, &id, 1), static_cast<uint32_t>(SCSI_ERR_NO_ADAPTER));

    // A pulled drive is no unit, and its bay empties; inserted, it is back.
    ASSERT_EQ(tool({"pull", "0", "0", "1"}), 0);
    ASSERT_EQ(ScsiCountAllUnits(nullptr, &units), 0u);
    EXPECT_EQ(units, 2u);
    EXPECT_NE(toolOutput({"show"}).find("bay 0: target 1 empty"), std::string::npos);
    ASSERT_EQ(tool({"insert", "0", "0", "1"}), 0);
    ASSERT_EQ(ScsiCountAllUnits(nullptr, &units), 0u);
    EXPECT_EQ(units, 3u);

    // The failures stay switched on for the rest of this test, so what follows checks the tool's
    // exit status and makes no more counts.
    ASSERT_EQ(tool({"fail", "count,drives"}), 0);
    EXPECT_EQ(ScsiCountAllUnits(&adapters, &units), static_cast<uint32_t>(SCSI_ERR_SIMULATED));
    EXPECT_EQ(ScsiGetAllDrives(list, 3), static_cast<uint32_t>(SCSI_ERR_SIMULATED));
    EXPECT_EQ(tool({"fail", "everything"}), 2);
    EXPECT_EQ(tool({"disk", "5", "0", "1"}), 2);   // no such adapter
    EXPECT_EQ(tool({"disk", "0", "0", "1"}), 2);   // the address holds a unit
}

// An exercise blocks for its passes; a stop from another process ends it.
TEST_F(ScsiLibrary, ExerciseBlocksUntilDoneOrStopped)
{
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(ScsiExerciseTargets(0, 0, 1, 3), 0u);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
    EXPECT_TRUE(traced("exercise-end adapter=0 channel=0 target=1 done=3 stopped=0 level=0"));
    EXPECT_EQ(ScsiExerciseTargets(0, 0, 9, 3), static_cast<uint32_t>(SCSI_ERR_NO_UNIT));

    ASSERT_EQ(tool({"clear-trace"}), 0);
    // Starts at 1 so that the 0 checked after the join must have been stored by the thread.
    std::atomic<uint32_t> rc{1};
    std::thread run([&] { rc = ScsiExerciseTargets(0, 0, 255, 60000); });
    // Waits until the second pass is in the trace, so that the stop meets an exercise that is
    // surely running.
    while (!traced("target=255 pass=2"))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The stop is the library's own call (all arguments 0), here from this
    // process; the exercise reads it from the shared state.
    EXPECT_EQ(ScsiExerciseTargets(0, 0, 0, 0), 0u);
    run.join();
    EXPECT_EQ(rc.load(), 0u);
    // How many passes were done before the stop depends on timing, so the expected text ends
    // before the number.
    EXPECT_TRUE(traced("target=255 done="));
    EXPECT_TRUE(traced("stopped=1"));
}

TEST_F(ScsiLibrary, FirmwareLogPageAndQueries)
{
    std::string image = "QXFW\x01\x02\x03";
    ASSERT_EQ(ScsiFWDownload(0, 0, 1, image.data(), static_cast<uint32_t>(image.size()), 0), 0u);
    EXPECT_EQ(qxtest::readFile(qxdrvsim::imageFile(0, 0, 1)), image);
    EXPECT_TRUE(traced("firmware adapter=0 channel=0 target=1 bytes=7 head=51584657010203"));
    std::string shown = toolOutput({"firmware", "0", "0", "1"});
    EXPECT_NE(shown.find("image: 7 bytes"), std::string::npos) << shown;
    EXPECT_NE(shown.find("51 58 46 57 01 02 03"), std::string::npos) << shown;
    // Target 6 exists but is the enclosure processor, hence NOT_DISK and not NO_UNIT.
    EXPECT_EQ(ScsiFWDownload(0, 0, 6, image.data(), 3, 0), static_cast<uint32_t>(SCSI_ERR_NOT_DISK));
    EXPECT_EQ(ScsiFWDownload(0, 0, 1, image.data(), 3, 1), static_cast<uint32_t>(SCSI_ERR_INVALID));

    ScsiIndex level = 0;
    ASSERT_EQ(ScsiDriveReadiness(0, 0, 1, &level), 0u);
    EXPECT_EQ(level, 3u);
    EXPECT_EQ(ScsiGetDrivesMask(0, 0, 1), 12u);

    const char page[] = {0x32, 0, 0x10, 0x20};
    ASSERT_EQ(ScsiWriteLogPage32h(0, 0, 1, page, sizeof page), 0u);
    char back[6];
    // The buffer is two bytes longer than the page and filled with 55h, so a zero in its last byte
    // shows that the read cleared the rest.
    memset(back, 0x55, sizeof back);
    ASSERT_EQ(ScsiReadLogPage32h(0, 0, 1, back, sizeof back), 0u);
    EXPECT_EQ(memcmp(back, page, sizeof page), 0);
    EXPECT_EQ(back[5], 0);

    HBADescType desc;
    ASSERT_EQ(ScsiGetAdapterDetails(0, &desc), 0u);
    EXPECT_EQ(desc.idClass, 6u);
    EXPECT_STREQ(desc.szName, "Bus A");
    EXPECT_EQ(ScsiGetAdapterDetails(2, &desc), static_cast<uint32_t>(SCSI_ERR_NO_ADAPTER));
    EXPECT_EQ(ScsiCloseAdapter(1), 0u);
    EXPECT_EQ(ScsiCloseAdapter(2), static_cast<uint32_t>(SCSI_ERR_NO_ADAPTER));
}

}   // namespace

// The enclosure processor's raw commands over slots that follow the disks.
TEST_F(ScsiLibrary, EnclosureAnswersItsRawCommands)
{
    // Slot 1 names target 128, which no unit has, and slot 2 names target 3 before that disk is
    // added. The answers below show that a slot follows the bus as it is when asked.
    ASSERT_EQ(tool({"slots", "0", "0", "6", "1", "128", "3"}), 0);
    ASSERT_EQ(tool({"disk", "0", "0", "3"}), 0);
    // The allocation length 60h is 96, so byte 96 of the buffer is the first that must keep its
    // EEh.
    uint8_t inquiry[] = {0x12, 0, 0, 0, 0x60, 0};
    uint8_t data[128];
    memset(data, 0xEE, sizeof data);
    ASSERT_EQ(ScsiIssueDeviceCmd(0, 0, 6, inquiry, sizeof inquiry, data, sizeof data), 0u);
    EXPECT_EQ(data[0], 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data) + 44, 6), "SAF-TE");
    EXPECT_EQ(data[96], 0xEE) << "INQUIRY wrote past its 96 bytes";
    ASSERT_EQ(ScsiIssueDeviceCmd(0, 0, 1, inquiry, sizeof inquiry, data, sizeof data), 0u);
    EXPECT_EQ(data[0], 0);
    EXPECT_NE(std::string(reinterpret_cast<char*>(data) + 44, 6), "SAF-TE");

    // With no fans or supplies, buffer 1 is three target ids and 8 more bytes, 11 in all. Buffer 4
    // is 3 slots of 4 bytes, and the last byte of each gives inserted as 1, 0, 1.
    const struct {
        uint8_t id;
        uint8_t length;
        std::vector<uint8_t> answer;
    } reads[] = {
        {0, 64, {0, 0, 3}},
        {1, 11, {1, 128, 3, 0, 0, 0, 0, 0, 0, 0, 0}},
        {4, 12, {1, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 1}},
    };
    for (const auto& r : reads) {
        memset(data, 0xEE, sizeof data);
        uint8_t cdb[] = {0x3C, 1, r.id, 0, 0, 0, 0, 0, r.length, 0};
        ASSERT_EQ(ScsiIssueDeviceCmd(0, 0, 6, cdb, sizeof cdb, data, sizeof data), 0u) << int(r.id);
        EXPECT_EQ(std::vector<uint8_t>(data, data + r.answer.size()), r.answer) << int(r.id);
        EXPECT_EQ(data[r.length], 0xEE) << int(r.id);
    }
    // Asked for more than it holds, the processor gives what it has.
    uint8_t status[] = {0x3C, 1, 4, 0, 0, 0, 0, 0, 100, 0};
    memset(data, 0xEE, sizeof data);
    ASSERT_EQ(ScsiIssueDeviceCmd(0, 0, 6, status, sizeof status, data, sizeof data), 0u);
    EXPECT_EQ(data[12], 0xEE);

    // The length 10 is the action byte plus 3 bytes for each of the 3 slots.
    uint8_t write[] = {0x3B, 1, 0, 0, 0, 0, 0, 0, 10, 0};
    uint8_t slots[] = {0x10, 0x02, 0, 0, 0x01, 0, 0, 0x40, 0, 0};
    ASSERT_EQ(ScsiSendDeviceData(0, 0, 6, write, sizeof write, slots, sizeof slots), 0u);
    std::string shown = toolOutput({"slot-states"});
    EXPECT_NE(shown.find("slot 0: target 1 inserted, failure"), std::string::npos) << shown;
    EXPECT_NE(shown.find("slot 1: target 128 empty, normal"), std::string::npos) << shown;
    EXPECT_NE(shown.find("slot 2: target 3 inserted, warning"), std::string::npos) << shown;
    // Pulling the disk changes the inserted state alone; the warning written before stays with the
    // slot.
    ASSERT_EQ(tool({"pull", "0", "0", "3"}), 0);
    EXPECT_NE(toolOutput({"slot-states"}).find("slot 2: target 3 empty, warning"), std::string::npos);

    // A disk answers no READ BUFFER; an unknown action is refused.
    EXPECT_EQ(ScsiIssueDeviceCmd(0, 0, 1, status, sizeof status, data, sizeof data),
              static_cast<uint32_t>(SCSI_ERR_INVALID));
    slots[0] = 0x11;
    EXPECT_EQ(ScsiSendDeviceData(0, 0, 6, write, sizeof write, slots, sizeof slots),
              static_cast<uint32_t>(SCSI_ERR_INVALID));
    ASSERT_EQ(tool({"fail", "readbuf"}), 0);
    EXPECT_EQ(ScsiIssueDeviceCmd(0, 0, 6, status, sizeof status, data, sizeof data),
              static_cast<uint32_t>(SCSI_ERR_SIMULATED));
}

TEST_F(ScsiLibrary, RevisionImageChangesTheDrivesRevision)
{
    // The revision ends at the blank, so C400 replaces the B2 from SetUp and the rest of the text
    // is no part of it.
    std::string image = "REV=C400 rest of the image";
    ASSERT_EQ(ScsiFWDownload(0, 0, 1, image.data(), static_cast<uint32_t>(image.size()), 0), 0u);
    DriveInfoType list[3];
    ASSERT_EQ(ScsiGetAllDrives(list, 3), 0u);
    EXPECT_EQ(std::string(list[0].disk.szFWRev), "C400");
}
