// SAF-TE enclosure access over the simulated SCSI bus: the commands and data
// that reach the processor, the slot states that result, and the status cache.
#include "csftlist.h"
#include "safte.h"

#include "qxdrvsim.h"
#include "qxtest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

namespace {

// Sets up the simulated bus from a separate process and returns its exit status, so each caller
// has to check for 0.
int tool(std::initializer_list<const char*> words)
{
    std::vector<std::string> argv = {qxtest::builtProgram("platform/qxplatform/qxplatform"), "drives"};
    argv.insert(argv.end(), words.begin(), words.end());
    return qxtest::runProcess(argv).status;
}

// Two lowercase digits per byte without separators, so byte n of a CDB sits at character 2n of the
// expected strings.
std::string hex(const uint8_t* bytes, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// Trace lines holding text.
std::vector<std::string> traced(const std::string& text)
{
    // The whole trace is searched, so counts cover everything since the last clear-trace, which
    // build() runs at its end.
    std::vector<std::string> lines, out;
    EXPECT_EQ(qxdrvsim::readTrace(lines), 0);
    for (const std::string& l : lines)
        if (l.find(text) != std::string::npos)
            out.push_back(l);
    return out;
}

// Counting these lines shows how often the slot status really came from the processor rather than
// from the controller's buffer.
const char kStatusRead[] = "read-buffer adapter=0 channel=0 target=6 id=4";

// The status byte of each slot of the enclosure at 0:0:6.
std::vector<uint32_t> slotStatus()
{
    // Reads the simulator's own state, so the result shows what reached the processor whatever the
    // library has cached. A missing unit gives an empty vector, which fails the comparisons in the
    // tests.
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

// The common bus is adapter 0, channel 0, with disks at targets 1 and 3 and the enclosure at 6.
// Its slot indexes 0, 1 and 2 carry the ids 1, 128 (0x80, no drive) and 3; the tests' indexes and
// expected bytes rest on that order.
class Safte : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(tool({"adapter", "2", "0", "class=0", "name=Bus A"}), 0);
        ASSERT_EQ(tool({"disk", "0", "0", "1"}), 0);
        ASSERT_EQ(tool({"enclosure", "0", "0", "6", "product=ktx604 bay", "fans=2", "supplies=1"}), 0);
        ASSERT_EQ(tool({"slots", "0", "0", "6", "1", "128", "3"}), 0);
        ASSERT_EQ(tool({"disk", "0", "0", "3"}), 0);
    }
    // The controller list is global and BuildSAFteList keeps a list that is not empty, so
    // controllers left here would be carried into the next test.
    void TearDown() override { ReleaseSAFteList(false); }

    void build()
    {
        // 99 is no possible result here, so the check for 1 also proves that the count was
        // written.
        Index n = 99;
        ASSERT_EQ(BuildSAFteList(false, &n), 0u);
        ASSERT_EQ(n, 1u);
        // Cleared last, so that the commands of the build itself are not counted by the tests.
        ASSERT_EQ(tool({"clear-trace"}), 0);
    }

    qxtest::FixtureRoot root;
};

TEST(SafteCommands, CdbBytes)
{
    uint8_t cdb6[6];
    safte::InquiryCdb(cdb6);
    // Byte 4 is the allocation length: 0x60 is 96, the size of the inquiry buffer.
    EXPECT_EQ(hex(cdb6, 6), "120000006000");
    safte::TestUnitReadyCdb(cdb6);
    EXPECT_EQ(hex(cdb6, 6), "000000000000");
    // The length stands high byte first in bytes 7 and 8, so 0x0153 appears as 01 53. Byte 2 is
    // the buffer id of a read and stays 0 in a write whatever id the row has.
    const struct {
        uint8_t id;
        uint16_t length;
        const char* read;
        const char* write;
    } cases[] = {
        {0, 64, "3c010000000000004000", "3b010000000000004000"},
        {1, 0x0153, "3c010100000000015300", "3b010000000000015300"},
        {4, 0xFFFF, "3c010400000000ffff00", "3b010000000000ffff00"},
    };
    for (const auto& c : cases) {
        uint8_t cdb[10];
        safte::ReadBufferCdb(c.id, c.length, cdb);
        EXPECT_EQ(hex(cdb, 10), c.read) << c.length;
        safte::WriteBufferCdb(c.length, cdb);
        EXPECT_EQ(hex(cdb, 10), c.write) << c.length;
    }
}

TEST(SafteCommands, ProductTypesAndAddresses)
{
    // The strings are padded to the full 16 bytes that ProductType takes. The pairs show that case
    // does not matter, and near misses, such as the third row without its final P, fall back to
    // 0x10.
    const struct {
        const char* product;
        uint8_t type;
    } products[] = {
        {"ENCL-A; X80/R SP", 0x13}, {"encl-a; x80/r sp", 0x13}, {"ENCL-A; X80/R S ", 0x10}, {"KTX604          ", 0x30},
        {"ktx604 bay      ", 0x30}, {"K7731ZXY        ", 0x30}, {"K7731 Z         ", 0x10}, {"OTHER PROCESSOR ", 0x10},
    };
    for (const auto& p : products)
        EXPECT_EQ(safte::ProductType(p.product), p.type) << p.product;

    // The initialisers run target, channel, adapter. In the third row target 0x85 keeps its low
    // seven bits and gains bit 7 (0x85), channel 0x12 is cut to 2 and adapter 0x13 to 3, which
    // gives 0x3285.
    const struct {
        SCSIAddressType addr;
        uint16_t cageAddr;
    } addresses[] = {
        {{6, 0, 0}, 0x0086},
        {{0, 1, 2}, 0x2180},
        {{0x85, 0x12, 0x13}, 0x3285},
        {{0x7F, 0x0F, 0x0F}, 0xFFFF},
    };
    for (const auto& a : addresses)
        EXPECT_EQ(safte::EnclosureAddress(a.addr), a.cageAddr) << int(a.addr.idTarget);
}

TEST_F(Safte, BuildReadsTheSlotTableAndDescribesTheEnclosure)
{
    build();
    CageDescType desc;
    ASSERT_EQ(GetSAFteInfo(0, &desc), 0u);
    EXPECT_EQ(desc.cageAddr, 0x0086);
    EXPECT_EQ(desc.nBays, 3);
    EXPECT_EQ(desc.bType, 0x30);
    // The 128 of the slot table comes back as 0x80, and that bay is reported without a drive.
    const uint8_t targets[] = {1, 0x80, 3};
    const uint8_t present[] = {1, 0, 1};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(desc.rgBays[i].idTarget, targets[i]) << i;
        EXPECT_EQ(desc.rgBays[i].bPresent, present[i]) << i;
        EXPECT_EQ(desc.rgBays[i].location, i) << i;
    }
    EXPECT_EQ(GetSAFteInfo(1, &desc), SAFTE_ERR_NOT_FOUND);
    uint8_t target = 0;
    EXPECT_EQ(LocateSAFteCtlr(0, 0, &target), 0u);
    EXPECT_EQ(target, 6);
    // Nothing is attached to channel 1, so every probe fails; on the next line a plain disk gives
    // type 0.
    EXPECT_EQ(LocateSAFteCtlr(0, 1, &target), SAFTE_ERR_NO_CONTROLLER);
    EXPECT_EQ(GetTargetSAFteType(0, 0, 1), 0);
}

TEST_F(Safte, BuildFindsNothingOnRaidAdaptersOrWithoutProcessors)
{
    // Drops the bus from SetUp, so that the only processor left sits on an adapter of RAID class
    // 3.
    ASSERT_EQ(tool({"clear"}), 0);
    ASSERT_EQ(tool({"adapter", "2", "0", "class=3"}), 0);
    ASSERT_EQ(tool({"enclosure", "0", "0", "6"}), 0);
    ASSERT_EQ(tool({"slots", "0", "0", "6", "1"}), 0);
    Index n = 99;
    EXPECT_EQ(BuildSAFteList(false, &n), SAFTE_ERR_NOT_FOUND);
    EXPECT_EQ(n, 0u);
    // The failed build left the list empty, so this call scans again instead of returning early.
    EXPECT_EQ(BuildSAFteList(true, &n), 0u);
    EXPECT_EQ(n, 1u);
}

TEST_F(Safte, FortySlotsAreHandledAsThirtyTwo)
{
    std::vector<std::string> words = {
        qxtest::builtProgram("platform/qxplatform/qxplatform"), "drives", "slots", "0", "0", "6"};
    // Slots 0 to 31 get the empty id and slots 32 to 39 get target 7, so that target 7 can be
    // found only if the limit of 32 is passed.
    for (int i = 0; i < 40; ++i)
        words.push_back(std::to_string(i < 32 ? 0x80 : 7));
    // Six words come before the ids, so this is slot 31, the last one handled, and it now holds
    // the disk at target 3.
    words[6 + 31] = "3";
    ASSERT_EQ(qxtest::runProcess(words).status, 0);
    build();
    CageDescType desc;
    ASSERT_EQ(GetSAFteInfo(0, &desc), 0u);
    // The description stops at 16 bays, while the slot calls below still reach index 31.
    EXPECT_EQ(desc.nBays, 16);
    LEDSeverity severity;
    bool inserted = false;
    ASSERT_EQ(GetSlotState(0, 31, &severity, &inserted), 0u);
    EXPECT_TRUE(inserted);
    EXPECT_EQ(GetSlotState(0, 32, &severity, &inserted), SAFTE_ERR_NO_SLOT);
    // Target 7 sits only in slots past the 32nd.
    SCSIAddressType seven = {7, 0, 0};
    EXPECT_EQ(GetTargetState(seven, &severity, &inserted), SAFTE_ERR_NOT_FOUND);
}

// Each severity on an inserted and on an empty slot: the status byte the
// processor ends with, and whether anything was written.
TEST_F(Safte, SeveritiesChangeTheStatusByte)
{
    // before is put into slot 2 directly and after is what the processor must hold in the end. The
    // last row is written although its byte does not change; the two empty-slot rows for failure
    // and warning send nothing.
    const struct {
        const char* name;
        uint32_t before;
        bool inserted;
        LEDSeverity severity;
        uint32_t after;
        bool written;
    } cases[] = {
        {"normal from failure", 0x02, true, ledNORMAL, 0x01, true},
        {"normal from warning, empty", 0x40, false, ledNORMAL, 0x01, true},
        {"unknown", 0x01, true, ledUNKNOWN, 0x81, true},
        {"unknown, empty", 0x02, false, ledUNKNOWN, 0x81, true},
        {"warning", 0x01, true, ledWARNING, 0x40, true},
        {"warning keeps failure", 0x02, true, ledWARNING, 0x42, true},
        {"failure", 0x01, true, ledFAILURE, 0x02, true},
        {"failure, empty", 0x01, false, ledFAILURE, 0x01, false},
        {"warning, empty", 0x01, false, ledWARNING, 0x01, false},
        {"other severity", 0x41, true, static_cast<LEDSeverity>(7), 0x41, true},
    };
    for (const auto& c : cases) {
        // Without this, BuildSAFteList would return early, leave n at 99 and fail the check in
        // build(); the fresh controller also holds no status from the case before.
        ReleaseSAFteList(false);
        // Undoes the pull of an earlier case before this one decides whether the slot is empty.
        ASSERT_EQ(tool({"insert", "0", "0", "3"}), 0);
        if (!c.inserted) {
            ASSERT_EQ(tool({"pull", "0", "0", "3"}), 0);
        }
        // Slot 2 (target 3) starts with the case's status byte.
        uint8_t cdb[10];
        safte::WriteBufferCdb(10, cdb);
        // One command byte, then three bytes per slot: slot 2 starts at 1 + 2 * 3 = 7, and three
        // slots make 10 bytes. It goes through the SCSI library directly, so no controller object
        // takes part.
        uint8_t data[10] = {0x10, 0x01, 0, 0, 0x01, 0, 0, static_cast<uint8_t>(c.before), 0, 0};
        ASSERT_EQ(ScsiSendDeviceData(0, 0, 6, cdb, sizeof cdb, data, sizeof data), 0u);
        // Must follow the raw write: it clears the trace, and that write would otherwise count as
        // one made by AdjustSlotState.
        build();
        EXPECT_EQ(AdjustSlotState(0, 2, c.severity), 0u) << c.name;
        EXPECT_EQ(slotStatus(), (std::vector<uint32_t>{0x01, 0x01, c.after})) << c.name;
        EXPECT_EQ(!traced("write-buffer").empty(), c.written) << c.name;
    }
}

TEST_F(Safte, WriteDataCarriesEverySlotInOrder)
{
    build();
    ASSERT_EQ(AdjustSlotState(0, 0, ledFAILURE), 0u);
    std::vector<std::string> writes = traced("write-buffer adapter=0 channel=0 target=6");
    ASSERT_EQ(writes.size(), 1u);
    // After the command byte 10 come 020000, 010000 and 010000. One write covers the whole
    // enclosure, so changing slot 0 has to send the current status of the other two along.
    EXPECT_NE(writes[0].find("length=10 data=10020000010000010000"), std::string::npos) << writes[0];
    LEDSeverity severity;
    bool inserted;
    ASSERT_EQ(GetSlotState(0, 0, &severity, &inserted), 0u);
    EXPECT_EQ(severity, ledFAILURE);
    EXPECT_TRUE(inserted);
}

// A slot is the slot its index names: an empty slot's id 0x80 or an id that
// two slots carry never sends the change to another slot.
TEST_F(Safte, SlotsAreAddressedByTheirIndex)
{
    // Slots 1 and 2 share the empty id and slots 3 and 4 share target 3; the calls below change
    // the second of each pair, which a lookup by id would miss.
    ASSERT_EQ(tool({"slots", "0", "0", "6", "1", "128", "128", "3", "3"}), 0);
    build();
    EXPECT_EQ(AdjustSlotState(0, 2, ledUNKNOWN), 0u);
    EXPECT_EQ(AdjustSlotState(0, 4, ledFAILURE), 0u);
    EXPECT_EQ(slotStatus(), (std::vector<uint32_t>{0x01, 0x01, 0x81, 0x01, 0x02}));
    EXPECT_EQ(AdjustSlotState(0, 5, ledNORMAL), SAFTE_ERR_NO_SLOT);
    EXPECT_EQ(AdjustSlotState(1, 0, ledNORMAL), SAFTE_ERR_NO_CONTROLLER);

    // By address: a target no slot holds, a bus without a processor, and
    // the empty slots' own id.
    EXPECT_EQ(AdjustTargetState(SCSIAddressType{9, 0, 0}, ledFAILURE), SAFTE_ERR_NOT_FOUND);
    EXPECT_EQ(AdjustTargetState(SCSIAddressType{1, 1, 0}, ledFAILURE), SAFTE_ERR_NO_CONTROLLER);
    // Two slots carry 0x80, yet it is refused as a target.
    EXPECT_EQ(AdjustTargetState(SCSIAddressType{0x80, 0, 0}, ledUNKNOWN), SAFTE_ERR_NOT_FOUND);
    EXPECT_EQ(AdjustTargetState(SCSIAddressType{1, 0, 0}, ledWARNING), 0u);
    // Only slot 0 differs from the previous check (0x01 to 0x40), so the refused calls wrote
    // nothing.
    EXPECT_EQ(slotStatus(), (std::vector<uint32_t>{0x40, 0x01, 0x81, 0x01, 0x02}));
}

TEST_F(Safte, TwoReadsWithinTheCacheCostOneStatusRead)
{
    build();
    LEDSeverity severity;
    bool inserted;
    ASSERT_EQ(GetSlotState(0, 0, &severity, &inserted), 0u);
    ASSERT_EQ(GetSlotState(0, 2, &severity, &inserted), 0u);
    // The lookup by address needs the inserted bits too, and takes them from the same cached
    // status.
    ASSERT_EQ(GetTargetState(SCSIAddressType{3, 0, 0}, &severity, &inserted), 0u);
    EXPECT_EQ(traced(kStatusRead).size(), 1u);
    // A write at once after the read keeps the status just read...
    ASSERT_EQ(AdjustSlotState(0, 0, ledWARNING), 0u);
    EXPECT_EQ(traced(kStatusRead).size(), 1u);
    // ...one later reads it again first.
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    // The pause has made the status too old to build a write on, so it is read again before slot 0
    // changes.
    ASSERT_EQ(AdjustSlotState(0, 0, ledNORMAL), 0u);
    EXPECT_EQ(traced(kStatusRead).size(), 2u);
}

// A failed write is not taken as done: the next read asks the processor.
TEST_F(Safte, FailedWriteIsNotServedFromTheCache)
{
    build();
    ASSERT_EQ(tool({"fail", "writebuf"}), 0);
    // The simulator's code comes back unchanged through every layer.
    EXPECT_EQ(AdjustSlotState(0, 0, ledFAILURE), static_cast<uint32_t>(SCSI_ERR_SIMULATED));
    ASSERT_EQ(tool({"fail", "none"}), 0);
    LEDSeverity severity = ledUNKNOWN;
    bool inserted = false;
    ASSERT_EQ(GetSlotState(0, 0, &severity, &inserted), 0u);
    // A buffer that kept the refused change would say ledFAILURE here.
    EXPECT_EQ(severity, ledNORMAL);
    // One read came before the failed write and one after it.
    EXPECT_EQ(traced(kStatusRead).size(), 2u);
}

// Slots the processor no longer reports read as empty, not as what an
// earlier answer held.
TEST_F(Safte, EachReadStartsFromAnEmptyBuffer)
{
    build();
    ASSERT_EQ(AdjustSlotState(0, 2, ledFAILURE), 0u);
    // The enclosure shrinks to two slots, but the controller keeps the three it found in build(),
    // so index 2 stays valid below.
    ASSERT_EQ(tool({"slots", "0", "0", "6", "1", "128"}), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    // This write is what triggers the new status read, which now brings no bytes for slot 2.
    ASSERT_EQ(AdjustSlotState(0, 0, ledNORMAL), 0u);
    LEDSeverity severity = ledUNKNOWN;
    // Starts as true, so that the final check proves it was overwritten.
    bool inserted = true;
    ASSERT_EQ(GetSlotState(0, 2, &severity, &inserted), 0u);
    EXPECT_EQ(severity, ledNORMAL);
    EXPECT_FALSE(inserted);
}

TEST_F(Safte, TestPatternGivesEverySlotBackItsState)
{
    build();
    ASSERT_EQ(AdjustSlotState(0, 0, ledFAILURE), 0u);
    ASSERT_EQ(AdjustSlotState(0, 2, ledWARNING), 0u);
    ASSERT_EQ(tool({"clear-trace"}), 0);
    ASSERT_EQ(LEDTestPattern(0), 0u);
    std::vector<std::string> writes = traced("write-buffer");
    // One write each for the failure step, the warning step and the restore.
    ASSERT_EQ(writes.size(), 3u);
    // Flags are added to what a slot has: slot 2 already showed a warning and goes to 0x42. The
    // empty slot 1 is lit as well, unlike with AdjustSlotState.
    EXPECT_NE(writes[0].find("data=10020000020000420000"), std::string::npos) << writes[0];
    EXPECT_NE(writes[1].find("data=10420000420000420000"), std::string::npos) << writes[1];
    EXPECT_EQ(slotStatus(), (std::vector<uint32_t>{0x02, 0x01, 0x40}));
    EXPECT_EQ(LEDTestPattern(1), SAFTE_ERR_NOT_FOUND);
}

TEST_F(Safte, ReleaseWithResetClearsFailureAndWarning)
{
    build();
    ASSERT_EQ(AdjustSlotState(0, 0, ledFAILURE), 0u);
    ASSERT_EQ(AdjustSlotState(0, 2, ledWARNING), 0u);
    ASSERT_EQ(ReleaseSAFteList(true), 0u);
    // The reset clears the flags without setting the normal bit, so slots 0 and 2 end at 0x00, not
    // at the 0x01 that ledNORMAL would give.
    EXPECT_EQ(slotStatus(), (std::vector<uint32_t>{0x00, 0x01, 0x00}));
    EXPECT_EQ(GetSlotState(0, 0, nullptr, nullptr), SAFTE_ERR_NO_CONTROLLER);
}

}   // namespace
