// The system information library over fixture roots: the state written by
// qxplatform sysinfo, and (below) BIOS images.
#include "qxsysapi.h"
#include "qxsysapisim.h"
#include "smbios.h"
#include "smbiosimage.h"

#include "qxtest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <unistd.h>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Runs the built tool as a child process, with "sysinfo" in front of the words, and returns its
// exit status. The state file changes behind this process's back, and a forget() made in the child
// cannot reach it, so this process has to call its own before the next library call.
int tool(std::initializer_list<const char*> words)
{
    std::vector<std::string> argv = {qxtest::builtProgram("platform/qxplatform/qxplatform"), "sysinfo"};
    argv.insert(argv.end(), words.begin(), words.end());
    int status = qxtest::runProcess(argv).status;
    qxsysapisim::forget();
    return status;
}

// What a text call answers, or the name of what it threw.
std::string answer(CString (*call)())
{
    // A returned text comes back in quotes and an exception as a bare name, so an empty answer
    // ("\"\"") cannot be mistaken for a failure. Handlers are tried in order, which is why the
    // general std::exception one stands last.
    try {
        CString s;
        s = call();
        return std::string("\"") + static_cast<const char*>(s) + "\"";
    } catch (const SYSAPI_DmiBiosNotFound&) {
        return "DmiBiosNotFound";
    } catch (const SYSAPI_IndexOutOfRange&) {
        return "IndexOutOfRange";
    } catch (const SYSAPI_SDR20hNotFound&) {
        return "SDR20hNotFound";
    } catch (const SYSAPI_SDR21hNotFound&) {
        return "SDR21hNotFound";
    } catch (const std::exception&) {
        return "other";
    }
}

// Pairs a state key with the library function that answers from it, so that one loop can put the
// three BIOS texts through the same steps.
struct BiosText {
    const char* key;
    const char* call;
    CString (*function)();
};

const BiosText kBiosTexts[] = {
    {"system-bios", "GetSystemBIOSVersion", SYSAPI_GetSystemBIOSVersion},
    {"scsi-bios", "GetSCSIBIOSVersion", SYSAPI_GetSCSIBIOSVersion},
    {"video-bios", "GetVideoBIOSVersion", SYSAPI_GetVideoBIOSVersion},
};

// Tells a missing text from an empty one: without an entry the call throws, with an entry of no
// characters it answers an empty text, and after unset it throws again.
TEST(SysapiBiosTexts, SetTextIsAnsweredAndNothingThrowsNotFound)
{
    for (const BiosText& t : kBiosTexts) {
        SCOPED_TRACE(t.key);
        qxtest::FixtureRoot root;
        // Each round has a new root, so nothing remembered from the root of the round before may
        // answer here.
        qxsysapisim::forget();
        EXPECT_EQ(answer(t.function), "DmiBiosNotFound");
        ASSERT_EQ(tool({"set", t.key, " 4.06.03 "}), 0);
        // Both outer blanks have to survive the trip through the state file, where the value
        // begins right after the first blank of its line.
        EXPECT_EQ(answer(t.function), "\" 4.06.03 \"");
        ASSERT_EQ(tool({"set", t.key, ""}), 0);
        EXPECT_EQ(answer(t.function), "\"\"");
        ASSERT_EQ(tool({"unset", t.key}), 0);
        EXPECT_EQ(answer(t.function), "DmiBiosNotFound");
    }
}

// Both texts are set first, so an exception can only come from the failure switch and not from a
// missing value.
TEST(SysapiBiosTexts, FailureSwitchesThrowWhatTheySay)
{
    qxtest::FixtureRoot root;
    ASSERT_EQ(tool({"set", "system-bios", "A1"}), 0);
    ASSERT_EQ(tool({"set", "scsi-bios", "S1"}), 0);
    const struct {
        const char* kind;
        const char* thrown;
    } cases[] = {{"dmi", "DmiBiosNotFound"},
                 {"index", "IndexOutOfRange"},
                 {"sdr20", "SDR20hNotFound"},
                 {"sdr21", "SDR21hNotFound"},
                 {"other", "other"}};
    for (const auto& c : cases) {
        // Failures are kept by call name, so each round replaces the kind set by the one before,
        // and no clearing is needed in between.
        ASSERT_EQ(tool({"fail", "GetSystemBIOSVersion", c.kind}), 0);
        EXPECT_EQ(answer(SYSAPI_GetSystemBIOSVersion), c.thrown) << c.kind;
        // Only the named call fails.
        EXPECT_EQ(answer(SYSAPI_GetSCSIBIOSVersion), "\"S1\"");
    }
    // The kind "none" lifts the failure of a single call. The text "A1" was set before the loop
    // and is still there, since values and failures are stored apart.
    ASSERT_EQ(tool({"fail", "GetSystemBIOSVersion", "none"}), 0);
    EXPECT_EQ(answer(SYSAPI_GetSystemBIOSVersion), "\"A1\"");
    ASSERT_EQ(tool({"fail", "GetSCSIBIOSVersion", "dmi"}), 0);
    // Without a call name, "none" lifts the failures of all calls, here the one just set for the
    // SCSI BIOS version.
    ASSERT_EQ(tool({"fail", "none"}), 0);
    EXPECT_EQ(answer(SYSAPI_GetSCSIBIOSVersion), "\"S1\"");
}

// Each command has to end with status 2. The cases cover a line break in a text, an unknown key, a
// number with a trailing letter, a switch that is neither 0 nor 1, a port without its IRQ, an
// unknown call, an unknown failure kind and an unknown subcommand.
TEST(SysinfoCommand, RefusesWhatTheLibraryCouldNotAnswer)
{
    qxtest::FixtureRoot root;
    const std::vector<std::vector<const char*>> refused = {{"set", "system-bios", "two\nlines"},
                                                           {"set", "no-such-key", "1"},
                                                           {"set", "spu", "12x"},
                                                           {"set", "tarvane-mode", "2"},
                                                           {"set", "serial-ports", "0x3f8"},
                                                           {"fail", "GetNothing", "dmi"},
                                                           {"fail", "GetSystemBIOSVersion", "boom"},
                                                           {"unset", "no-such-key"},
                                                           {"frobnicate"}};
    for (const auto& words : refused) {
        // The words come from a vector, which tool() does not take, so the command line is put
        // together here. No forget() is needed, because a refused command must leave the state as
        // it was.
        std::vector<std::string> argv = {qxtest::builtProgram("platform/qxplatform/qxplatform"), "sysinfo"};
        argv.insert(argv.end(), words.begin(), words.end());
        EXPECT_EQ(qxtest::runProcess(argv).status, 2) << words[0] << " " << (words.size() > 1 ? words[1] : "");
    }
    // A refusal has to come before any writing: not even an empty state file may be left behind.
    EXPECT_FALSE(root.exists("/var/qxserver/platform/sysinfo.state"));
    // Showing the state works without a file, since a missing one counts as the default state.
    EXPECT_EQ(tool({"show"}), 0);
}

TEST(SysapiCString, ComparesExactlyAndKnowsItsLength)
{
    CString empty;
    EXPECT_EQ(empty.GetLength(), 0);
    EXPECT_TRUE(empty == "");
    CString s;
    s = CString("Pentium(R) III Xeon");
    CString copy;
    copy = s;
    // Seven letters, "(R)", a blank, "III", a blank and "Xeon" make 7 + 3 + 1 + 3 + 1 + 4 = 19, so
    // the terminating zero is not counted.
    EXPECT_EQ(copy.GetLength(), 19);
    EXPECT_TRUE(copy == "Pentium(R) III Xeon");
    // The doubled blank and the changed case below show that texts are compared byte for byte.
    // Processor names rely on this, as the image further down holds one with two blanks in it.
    EXPECT_FALSE(copy == "Pentium(R)  III Xeon");
    EXPECT_FALSE(copy == "pentium(r) iii xeon");
    // Comparing with a null pointer is allowed and simply gives false.
    EXPECT_FALSE(copy == nullptr);
    EXPECT_STREQ(static_cast<const char*>(copy), "Pentium(R) III Xeon");
}

// ---- BIOS images -------------------------------------------------------------

const char kMachine[] = "bios vendor=Quenmark version=\"4.06.03 \" date=03/14/2001\n"
                        "system manufacturer=Quenmark product=\"QX 6000\"\n"
                        "processor socket=CPU1 version=\"Pentium(R) III Xeon\" speed=550\n"
                        "processor socket=CPU2 version=\"\" speed=0 populated=0   # empty socket\n"
                        "processor socket=CPU3 version=\"Pentium II  Xeon\" speed=450\n"
                        "slot name=ISA1 type=isa\n"
                        "slot name=PCI1 type=pci\n"
                        "slot name=PCI2 type=pcie\n"
                        "slot name=EISA1 type=eisa\n"
                        "port name=COM1 type=serial\n"
                        "port name=LPT1 type=parallel\n"
                        "port name=COM2 type=serial\n"
                        "port name=USB type=0x10\n"
                        "module socket=DIMM_A size=128 speed=60\n"
                        "memory locator=DIMM1 bank=BANK0 size=128 type=3 speed=100\n"
                        "memory locator=DIMM2 size=64 type=9 speed=133\n"
                        "memory locator=DIMM3 size=0 type=2\n";

// Writes the image of description with qxplatform smbios write.
int writeImage(const qxtest::FixtureRoot& root, const std::string& description,
               std::initializer_list<const char*> options = {})
{
    // The description goes through a file under the root because the tool takes a path. The tool
    // then leaves the image at /dev/mem of the same root, where the library looks for it.
    root.write("/description", description);
    std::vector<std::string> argv = {qxtest::builtProgram("platform/qxplatform/qxplatform"), "smbios", "write",
                                     root.file("/description")};
    argv.insert(argv.end(), options.begin(), options.end());
    int status = qxtest::runProcess(argv).status;
    qxsysapisim::forget();
    return status;
}

// Fetches one string through the DMI layer. The offset is that of the byte in the structure which
// holds the string's number, and instances of a type count from 1. The size must not exceed the
// 128 bytes of the buffer.
std::string dmiString(unsigned type, unsigned instance, unsigned offset, unsigned size = 128)
{
    unsigned char buffer[128];
    // Filled with a non-zero byte, so that a missing terminator shows up in the check below
    // instead of being hidden by zeros that were there before.
    memset(buffer, 'x', sizeof buffer);
    G_DmiBios.GetDMIString(static_cast<unsigned char>(type), static_cast<unsigned char>(instance),
                           static_cast<unsigned char>(offset), buffer, static_cast<unsigned char>(size));
    EXPECT_NE(memchr(buffer, 0, size), nullptr) << "text not terminated within " << size << " bytes";
    return reinterpret_cast<const char*>(buffer);
}

// The same machine has to give the same answers whichever kind of entry point leads to the table
// and wherever the table lies. The empty option list takes the tool's defaults.
TEST(SysapiSmbios, ReadsTheMachineFromEveryKindOfEntryPoint)
{
    const std::vector<std::vector<const char*>> layouts = {
        {}, {"--entry", "64"}, {"--entry", "dmi"}, {"--at", "0xF8000"}, {"--at", "0x40000"}};
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.empty() ? "default" : std::string(layout[0]) + " " + layout[1]);
        // A new root for every layout, so that an image left by the previous one cannot supply the
        // answers.
        qxtest::FixtureRoot root;
        root.write("/description", kMachine);
        std::vector<std::string> argv = {qxtest::builtProgram("platform/qxplatform/qxplatform"), "smbios", "write",
                                         root.file("/description")};
        argv.insert(argv.end(), layout.begin(), layout.end());
        ASSERT_EQ(qxtest::runProcess(argv).status, 0);
        qxsysapisim::forget();

        EXPECT_TRUE(SYSAPI_GetSystemBIOSVersion() == "4.06.03 ");
        EXPECT_TRUE(SYSAPI_GetSystemName() == "QX 6000");
        // Three sockets are described, but CPU2 is marked as not populated and is left out. Index
        // 2 is therefore CPU3, with its 450 MHz.
        ASSERT_EQ(SYSAPI_GetProcessorIndexTotal(), 2);
        EXPECT_TRUE(SYSAPI_GetProcessorVersionInformation(1) == "Pentium(R) III Xeon");
        EXPECT_EQ(SYSAPI_GetProcessorCurrentSpeed(2), 450);
        EXPECT_TRUE(SYSAPI_GetProcessorVersionInformation(2) == "Pentium II  Xeon");
        ASSERT_EQ(SYSAPI_GetSlotIndexTotal(), 4);
        // The PCI Express slot is expected to answer as plain PCI, so two of the four entries are
        // the same.
        const int slotBits[] = {SlotType_ISA, SlotType_PCI, SlotType_PCI, SlotType_EISA};
        for (int i = 1; i <= 4; ++i)
            EXPECT_EQ(SYSAPI_GetSlotType(i) & 0xFFFF, slotBits[i - 1]) << "slot " << i;
        // Of the four ports, COM1 and COM2 are serial and LPT1 is parallel. The USB port has
        // another type and counts as neither.
        EXPECT_EQ(SYSAPI_GetSerialPortIndexTotal(), 2);
        EXPECT_EQ(SYSAPI_GetParallelPortIndexTotal(), 1);
        // Memory devices hide the older module description.
        ASSERT_EQ(SYSAPI_GetMemoryDeviceIndexTotal(), 3);
        EXPECT_EQ(SYSAPI_GetMemoryDeviceSize(1), 128);
        EXPECT_EQ(SYSAPI_GetMemoryDeviceType(1), MemoryType_DRAM);
        EXPECT_EQ(SYSAPI_GetMemoryDeviceSpeed(2), 133);
        // An empty memory socket keeps its index and answers size 0, unlike an empty processor
        // socket, which is skipped.
        EXPECT_EQ(SYSAPI_GetMemoryDeviceSize(3), 0);
        // The module is hidden from the memory calls, yet its type 6 structure can still be read
        // directly. Offset 4 holds the number of its socket string, and offset 0x10 of a type 17
        // structure that of the device locator.
        EXPECT_EQ(dmiString(6, 1, 4), "DIMM_A");
        EXPECT_EQ(dmiString(17, 2, 0x10), "DIMM2");
        // Indexes run from 1 to the total: 4 is past the three memory devices, 0 is below the
        // first processor and 3 is past the two serial ports.
        EXPECT_THROW(SYSAPI_GetMemoryDeviceSize(4), SYSAPI_IndexOutOfRange);
        EXPECT_THROW(SYSAPI_GetProcessorCurrentSpeed(0), SYSAPI_IndexOutOfRange);
        EXPECT_THROW(SYSAPI_GetSerialPortIRQ(3), SYSAPI_IndexOutOfRange);
    }
}

// Memory devices of newer machines: the size in KiB, or past the size word
// in the extended field, and a speed too fast for its word (DDR5 at 8000 MT/s).
TEST(SysapiSmbios, MemoryDevicesReadTheirExtendedAndKibFields)
{
    qxtest::FixtureRoot root;
    ASSERT_EQ(writeImage(root, "bios version=1\n"
                               "memory size=32768 type=34 speed=8000\n"
                               "memory size=65535 type=34 speed=65535\n"
                               "memory size=40000 type=34 speed=4800\n"
                               "memory kib=4096 type=3 speed=66\n"
                               "memory kib=512 type=3 speed=66\n"),
              0);
    ASSERT_EQ(SYSAPI_GetMemoryDeviceIndexTotal(), 5);
    // In the 16-bit size word of SMBIOS the top bit means KiB, so 32768, 40000 and 65535 MB cannot
    // be stored there and need the extended field. A speed of 65535 is 0xFFFF, the word's mark for
    // the extended speed. Sizes are answered in whole MB: 4096 KiB gives 4, and 512 KiB is cut to
    // 0.
    const struct {
        int size;
        int speed;
    } devices[] = {
        {32768, 8000}, {65535, 65535}, {40000, 4800}, {4, 66}, {0, 66},
    };
    for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(SYSAPI_GetMemoryDeviceSize(i), devices[i - 1].size) << "device " << i;
        EXPECT_EQ(SYSAPI_GetMemoryDeviceSpeed(i), devices[i - 1].speed) << "device " << i;
    }
}

// The two sources are used together: the image says how many serial ports there are, the state
// gives their resources, and a text in the state wins over the one in the image.
TEST(SysapiSmbios, StateFillsWhatSmbiosLacksAndOverridesItsTexts)
{
    qxtest::FixtureRoot root;
    ASSERT_EQ(writeImage(root, kMachine), 0);
    ASSERT_EQ(tool({"set", "serial-ports", "0x3f8:4"}), 0);
    ASSERT_EQ(tool({"set", "system-bios", "override"}), 0);
    EXPECT_TRUE(SYSAPI_GetSystemBIOSVersion() == "override");
    // The state lists a single port, "0x3f8:4", which goes to the first serial port of the image.
    EXPECT_EQ(SYSAPI_GetSerialPortBaseIOAddress(1) & 0xFFFF, 0x3f8);
    EXPECT_EQ(SYSAPI_GetSerialPortIRQ(1), 4);
    // A port SMBIOS lists but the state does not describe has no resources.
    EXPECT_EQ(SYSAPI_GetSerialPortBaseIOAddress(2), 0);
    // Neither the image nor the state has a SCSI BIOS version, so the call throws although SMBIOS
    // as such is readable.
    EXPECT_THROW(SYSAPI_GetSCSIBIOSVersion(), SYSAPI_DmiBiosNotFound);
}

// A table that cannot be used has to look the same as no table: even the index totals throw
// instead of answering 0.
TEST(SysapiSmbios, DamagedImagesAnswerAsIfThereWereNoSmbios)
{
    std::string table, error;
    uint32_t count = 0;
    ASSERT_TRUE(qxsmbiosimage::tableFromDescription("memory locator=A size=256 type=7\n", table, count, error));
    // The first MiB ends at 0x100000. The second case starts inside it, but 0xFFFC0 + 0x100 =
    // 0x1000C0 lies beyond; the last one starts exactly on the first byte outside.
    const struct {
        const char* name;
        qxsmbiosimage::EntryKind entry;
        int64_t address, length;
    } damaged[] = {
        {"empty table", qxsmbiosimage::ENTRY_32, -1, 0},
        {"table past the end of the first MiB", qxsmbiosimage::ENTRY_32, 0xFFFC0, 0x100},
        {"table above the first MiB", qxsmbiosimage::ENTRY_64, 0x7FFF0000, -1},
        {"table just past the first MiB", qxsmbiosimage::ENTRY_LEGACY, 0x100000, -1},
    };
    for (const auto& d : damaged) {
        SCOPED_TRACE(d.name);
        qxtest::FixtureRoot root;
        qxsmbiosimage::Layout layout;
        layout.entry = d.entry;
        layout.address = d.address;
        layout.length = d.length;
        std::string mem = qxsmbiosimage::image(table, count, layout);
        // If the builder gave nothing, the exceptions below would come from a missing image and
        // the case would prove nothing.
        ASSERT_FALSE(mem.empty());
        root.write("/dev/mem", mem);
        qxsysapisim::forget();
        EXPECT_THROW(SYSAPI_GetMemoryDeviceIndexTotal(), SYSAPI_DmiBiosNotFound);
        EXPECT_THROW(SYSAPI_GetSystemBIOSVersion(), SYSAPI_DmiBiosNotFound);
    }
    // An image with a broken checksum, and none at all.
    qxtest::FixtureRoot root;
    ASSERT_EQ(writeImage(root, kMachine), 0);
    std::string mem = root.read("/dev/mem");
    // The 32-bit entry point is at 0xF0100 here and keeps the table address at offset 0x18.
    // Flipping one bit changes the byte sum, which has to be zero modulo 256.
    mem[0xF0100 + 0x18] ^= 0x01;   // the table address, under the checksums
    root.write("/dev/mem", mem);
    qxsysapisim::forget();
    EXPECT_THROW(SYSAPI_GetProcessorIndexTotal(), SYSAPI_DmiBiosNotFound);
    unlink(root.file("/dev/mem").c_str());
    qxsysapisim::forget();
    EXPECT_THROW(SYSAPI_GetSlotIndexTotal(), SYSAPI_DmiBiosNotFound);
    // The direct string read does not throw when there is no SMBIOS; it leaves an empty,
    // terminated text.
    EXPECT_EQ(dmiString(6, 1, 4), "");
}

TEST(SysapiSmbios, ClaimedCountLargerThanTheTableStopsAtItsEnd)
{
    qxtest::FixtureRoot root;
    // Without the end-of-table structure the walk meets the table's end.
    std::string table, error;
    uint32_t count = 0;
    ASSERT_TRUE(
        qxsmbiosimage::tableFromDescription("memory locator=A size=256 type=7 speed=66\n", table, count, error));
    // The end-of-table structure is six bytes long: a four-byte header and the two zeros that
    // close an empty string list.
    table.resize(table.size() - 6);
    qxsmbiosimage::Layout layout;
    // The entry point claims 40 structures while the table holds one, so the count alone must not
    // drive the walk.
    layout.count = 40;
    root.write("/dev/mem", qxsmbiosimage::image(table, count, layout));
    qxsysapisim::forget();
    ASSERT_EQ(SYSAPI_GetMemoryDeviceIndexTotal(), 1);
    EXPECT_EQ(SYSAPI_GetMemoryDeviceSize(1), 256);
    // A smaller count hides the structures past it.
    ASSERT_EQ(writeImage(root, kMachine, {"--count", "3"}), 0);
    // The first three structures are the BIOS, the system and CPU1, which leaves one processor and
    // no slots.
    EXPECT_EQ(SYSAPI_GetProcessorIndexTotal(), 1);
    EXPECT_EQ(SYSAPI_GetSlotIndexTotal(), 0);
}

// The size includes the terminator: with 5 bytes, four characters fit and "DIMM SOCKET A1" becomes
// "DIMM", and with 1 byte only the terminator is left.
TEST(SysapiSmbios, SocketDesignationIsCutAndTerminatedInsideTheBuffer)
{
    qxtest::FixtureRoot root;
    ASSERT_EQ(writeImage(root, "module socket=\"DIMM SOCKET A1\" size=32 speed=60\n"), 0);
    EXPECT_EQ(dmiString(6, 1, 4, 5), "DIMM");
    EXPECT_EQ(dmiString(6, 1, 4, 1), "");
    EXPECT_EQ(dmiString(6, 1, 4), "DIMM SOCKET A1");
    EXPECT_EQ(dmiString(6, 2, 4), "");      // no such instance
    EXPECT_EQ(dmiString(6, 1, 0x40), "");   // past the formatted area
    // This image describes no memory devices, so size and speed come from the older module
    // structure.
    EXPECT_EQ(SYSAPI_GetMemoryDeviceSize(1), 32);
    EXPECT_EQ(SYSAPI_GetMemoryDeviceSpeed(1), 60);
}

// The walk over the bytes alone, in buffers exactly as long as the table,
// so that a read past the end is a sanitizer error.
TEST(SmbiosTable, WalksOnlyWholeStructuresInsideTheTable)
{
    auto walk = [](const std::string& bytes, uint32_t count) {
        // Copied to a vector of its own, whose last byte is the last byte of the table. The
        // std::string would have a terminating zero behind it that could hide an overrun.
        std::vector<uint8_t> exact(bytes.begin(), bytes.end());
        return qxsmbios::parseTable(exact.data(), exact.size(), count);
    };
    // type 6, length 0x0C, two strings; the socket field names string 3.
    std::string good("\x06\x0C\x01\x00\x03\xFF\x3C\x00\x01\x07\x07\x00"
                     "A\0B\0\0",
                     18);
    // A length of 2 cannot cover the four-byte header, so the walk ends there and does not reach
    // the good structure behind it. Cut to 15 bytes, the table ends right after the B, before the
    // zero that would close it, and nothing is kept.
    const struct {
        const char* name;
        std::string bytes;
        size_t kept;
    } cases[] = {
        {"whole", good, 1},
        {"formatted area past the end", good + std::string("\x11\x1B\x02\x00\x00", 5), 1},
        {"strings not closed",
         good + std::string("\x01\x08\x02\x00\x01\x00\x00\x00"
                            "abc",
                            11),
         1},
        {"header cut", good + std::string("\x01\x08", 2), 1},
        {"length below the header", std::string("\x01\x02\x00\x00\x00\x00", 6) + good, 0},
        {"string cut", std::string(good.data(), 15), 0},
    };
    for (const auto& c : cases) {
        std::vector<qxsmbios::Structure> got = walk(c.bytes, 0);
        EXPECT_EQ(got.size(), c.kept) << c.name;
    }
    // A count above the number of structures present must not add any.
    std::vector<qxsmbios::Structure> one = walk(good, 99);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].stringAt(4), "");   // string 3 of two
    EXPECT_EQ(one[0].stringAt(0x40), "");
    // The formatted area has 12 bytes and a dword at 10 would need bytes 10 to 13, so the answer
    // is 0 and not a partial value.
    EXPECT_EQ(one[0].dwordAt(10), 0u);   // runs past the area
    EXPECT_EQ(one[0].strings.size(), 2u);
}

TEST(SysapiFloppies, FromTheStateOrElseFromCmos)
{
    qxtest::FixtureRoot root;
    std::string nvram(50, '\0');
    // Linux leaves the first 14 CMOS bytes out of /dev/nvram, so byte 0x10 is found at index 16 -
    // 14 = 2. Its high half describes drive A (4) and its low half drive B (1).
    nvram[0x10 - 14] = 0x41;   // drive A 1.44 MB, drive B 360 KB
    root.write("/dev/nvram", nvram);
    qxsysapisim::forget();
    ASSERT_EQ(SYSAPI_GetFloppyDriveIndexTotal(), 2);
    EXPECT_EQ(SYSAPI_GetFloppyDriveType(1), Floppy_1p44MB);
    EXPECT_EQ(SYSAPI_GetFloppyDriveType(2), Floppy_360k);
    // A list in the state replaces the CMOS answer as a whole: its single code 2 leaves one drive,
    // and the second one from CMOS is gone.
    ASSERT_EQ(tool({"set", "floppies", "2"}), 0);
    ASSERT_EQ(SYSAPI_GetFloppyDriveIndexTotal(), 1);
    EXPECT_EQ(SYSAPI_GetFloppyDriveType(1), Floppy_1p2MB);
    EXPECT_THROW(SYSAPI_GetFloppyDriveType(2), SYSAPI_IndexOutOfRange);
}

}   // namespace
