// The system agent over a fixture machine: a BIOS image and the platform
// state that qxplatform writes.
#include "sysagt.h"

#include "agenttable.h"
#include "qxsysapi.h"
#include "qxsysapisim.h"
#include "smbiosimage.h"
#include "subtrees.h"

#include "machinetest.h"
#include "qxtest.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <syslog.h>
#include <vector>

namespace {

const std::string MIB = QX_SUBTREE_QXSYSAGT;

// Chosen so that neighbouring cases differ: the second processor has a doubled blank, the slots
// include a PCI Express one, and of the three memory devices only types 3 and 7 are counted.
const char kMachine[] =
    "bios version=\"4.06.03\"\n"
    "system product=\"QX 6000\"\n"
    "processor version=\"Pentium(R) III Xeon\" speed=550\n"
    "processor version=\"Pentium(R)  III Xeon\" speed=500\n"
    "slot type=isa\nslot type=pci\nslot type=pcie\nslot type=eisa\nslot type=pci\n"
    "port name=COM1 type=serial\nport name=COM2 type=serial\nport name=LPT1 type=parallel\n"
    "memory size=128 type=3 speed=100\nmemory size=64 type=9 speed=133\nmemory size=256 type=7 speed=66\n";

using qxtest::answer;
using qxtest::platform;

class SysAgent : public qxtest::MachineAgentTest {
protected:
    SysAgent() : MachineAgentTest(QXSYSAGT_PROGRAM, MIB) {}

    void SetUp() override { machine(kMachine); }

    // Sets up the BIOS image and the platform state together. SetUp calls it with kMachine before
    // each test, and a test may call it again with another description, as the memory cases do.
    void machine(const std::string& description)
    {
        writeMachine(description);
        // Each port is written as address:interrupt, so COM2 is at 0x2f8 with interrupt 3. Ports
        // take their numbers from the order in this list.
        platform({"sysinfo", "set", "serial-ports", "0x3f8:4,0x2f8:3"});
        platform({"sysinfo", "set", "parallel-ports", "0x378:7"});
        platform({"sysinfo", "set", "floppies", "4,1"});
        platform({"sysinfo", "set", "mouse", "4"});
        platform({"sysinfo", "set", "video-bios", "VGA 1.2"});
        platform({"sysinfo", "set", "scsi-bios", "SCSI 3.1"});
    }
};

TEST_F(SysAgent, PassesTheChecksOfEveryAgentTable)
{
    qxtest::expectAgentTable(QX_SUBTREE_QXSYSAGT, loadObjects);
}

// Each get names one instance. The cases cover both index bases: processors and floppies begin at
// row 0, ports at row 1.
TEST_F(SysAgent, AnswersTheMachine)
{
    const struct {
        const char* arcs;
        const char* type;
        const char* value;
    } cases[] = {
        {".3.2.0", "string", "4.06.03"},   {".3.5.0", "integer", "1"},        // EISA slots
        {".3.6.0", "integer", "3"},                                           // PCI slots, PCI Express among them
        {".3.16.0", "integer", "1"},                                          // ISA slots
        {".3.7.0", "integer", "2"},        {".3.8.1.2.0", "integer", "23"},   // "Pentium(R) III Xeon"
        {".3.8.1.2.1", "integer", "255"},                                     // a doubled blank matches no row
        {".3.8.1.3.1", "integer", "500"},  {".3.11.0", "string", "QX 6000"}, {".3.14.0", "string", "PS/2"},
        {".5.1.1.1.3", "integer", "3"},    {".5.1.1.2.3", "integer", "2"},     // after the two serial ports: parallel
        {".5.1.1.2.2", "integer", "1"},    {".5.1.1.3.3", "integer", "888"},   // 0x378, parallel port 1
        {".5.1.1.3.2", "integer", "760"},                                      // 0x2f8, serial port 2
        {".5.1.1.4.1", "integer", "1023"},                                     // 0x3f8 + 7
        {".5.1.1.5.1", "integer", "4"},    {".5.1.1.5.3", "integer", "7"},   {".6.1.0", "integer", "640"},
        {".6.2.0", "integer", "392192"},   // (128 + 256) * 1024 - 1024
        {".6.3.0", "integer", "4"},        {".6.4.0", "integer", "100"},     {".8.2.1.2.0", "integer", "4"},
        {".8.2.1.2.1", "integer", "1"},    {".4.1.0", "integer", "1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(get(c.arcs), answer(MIB + c.arcs, c.type, c.value)) << c.arcs;
    // No port row 0 and none past the last.
    EXPECT_EQ(get(".5.1.1.1.0"), "exit 1");
    // The machine has three ports, so 4 is the first row past the end.
    EXPECT_EQ(get(".5.1.1.1.4"), "exit 1");
}

// The steps that matter cross a boundary: from the last floppy index to the first floppy type,
// from the last port cell to the memory scalars, and from the last processor cell to the next
// scalar. A null value means that only the identifier is checked.
TEST_F(SysAgent, WalksTheFloppyColumnsInOrder)
{
    const struct {
        const char* from;
        const char* to;
        const char* value;
    } cases[] = {
        {".8.1.1.1", ".8.1.1.1.0", "0"}, {".8.1.1.1.0", ".8.1.1.1.1", "1"}, {".8.1.1.1.1", ".8.2.1.2.0", "4"},
        {".5.1.1.5.3", ".6.1.0", "640"}, {".3.8.1.3.1", ".3.9.0", nullptr},
    };
    for (const auto& c : cases) {
        qxtest::ProcessResult r = agent("-n", MIB + c.from);
        ASSERT_EQ(r.status, 0) << c.from;
        // The first line of the output is the identifier that answered, so this shows where the
        // walk went even when the value is not compared.
        EXPECT_EQ(r.out.substr(0, r.out.find('\n')), MIB + c.to) << c.from;
        if (c.value != nullptr) {
            EXPECT_EQ(r.out, answer(MIB + c.to, "integer", c.value)) << c.from;
        }
    }
    // Nothing follows the last floppy type, so the get-next ends with status 1 and prints nothing.
    qxtest::ProcessResult last = agent("-n", MIB + ".8.2.1.2.1");
    EXPECT_EQ(last.status, 1);
    EXPECT_EQ(last.out, "");
}

// Size 0 would give -1024 and is raised to 0, while size 1 gives exactly 0 by itself. In the last
// case only the type 7 device counts: 2 * 1024 - 1024 = 1024.
TEST_F(SysAgent, ExtendedMemoryNeverBelowZero)
{
    const struct {
        const char* memory;
        const char* ext;
        const char* type;
    } cases[] = {
        {"memory size=0 type=3\n", "0", "4"},   // less than 1 MiB reported
        {"memory size=1 type=3\n", "0", "4"},
        {"memory size=512 type=9\n", "0", "0"},   // no device of a counted type
        {"", "0", "0"},                           // no memory devices at all
        {"memory size=2 type=7\nmemory size=64 type=5\n", "1024", "4"},
    };
    for (const auto& c : cases) {
        // Replaces the whole machine, so each case starts with its own memory devices and none
        // from the case before.
        machine(c.memory);
        EXPECT_EQ(get(".6.2.0"), answer(MIB + ".6.2.0", "integer", c.ext)) << c.memory;
        EXPECT_EQ(get(".6.3.0"), answer(MIB + ".6.3.0", "integer", c.type)) << c.memory;
    }
}

TEST_F(SysAgent, UnknownMouseAndVideoCodesAnswerEmptyTexts)
{
    // 162 is one past the highest mouse code in the table, whereas video code 160 below does have
    // a row.
    platform({"sysinfo", "set", "mouse", "162"});
    platform({"sysinfo", "set", "video", "160"});
    EXPECT_EQ(get(".3.14.0"), answer(MIB + ".3.14.0", "string", ""));
    EXPECT_EQ(get(".3.15.0"), answer(MIB + ".3.15.0", "string", "PC 98"));
    EXPECT_STREQ(mouseTypeText(161), "MicroDIN");
    // 13 falls in the gap between 12 and 160, so it shows that the code is looked up and not used
    // as a position.
    EXPECT_STREQ(videoTypeText(13), "");
    EXPECT_EQ(cpuModelCode("Intel Pentium (R) II Xeon(TM) Processor"), 21u);
    EXPECT_EQ(cpuModelCode("Pentium II  Xeon"), 21u);
    EXPECT_EQ(cpuModelCode("pentium"), 255u);
}

// Works in two parts. The first runs the agent as a process and checks its status and output; the
// second throws the same exceptions inside the test, where the log can be captured.
TEST_F(SysAgent, LibraryExceptionsEndAGetSilentlyAndAGetNextGoesPast)
{
    const struct {
        const char* kind;
        const char* message;
    } cases[] = {
        {"dmi", "DMI BIOS not found\n"},
        {"index", "Index out of range\n"},
        {"sdr20", "SDR type 20h not found\n"},
        {"sdr21", "SDR type 21h not found\n"},
        {"other", "An unknow exception was handled\n"},
    };
    for (const auto& c : cases) {
        // Makes the library's BIOS version call throw the given kind of exception, which affects
        // only .3.2.0 among the objects asked here.
        platform({"sysinfo", "fail", "GetSystemBIOSVersion", c.kind});
        qxtest::ProcessResult r = agent("-g", MIB + ".3.2.0");
        EXPECT_EQ(r.status, 1) << c.kind;
        EXPECT_EQ(r.out, "") << c.kind;
        EXPECT_EQ(r.err, "") << c.kind;
        // The BIOS version is skipped; its successor answers.
        r = agent("-n", MIB + ".3.1.0");
        EXPECT_EQ(r.status, 0) << c.kind;
        EXPECT_EQ(r.out, MIB + ".3.3.0\nstring\nVGA 1.2\n") << c.kind;
        EXPECT_EQ(r.err, "") << c.kind;
    }
    // What each is logged as.
    qxtest::LogCapture logs;
    for (const auto& c : cases) {
        // Stays -1 if the library call does not throw, so a failure that was not injected is
        // caught by the status check below.
        int status = -1;
        try {
            platform({"sysinfo", "fail", "GetSystemBIOSVersion", c.kind});
            SYSAPI_GetSystemBIOSVersion();
        } catch (...) {
            // Has to be called within the handler, because sysagtCatch rethrows the current
            // exception to find its type.
            status = sysagtCatch();
            if (status < 0)
                status = 1;   // the runtime's catch-all logs that one
        }
        EXPECT_EQ(status, 1) << c.kind;
        // sysagtCatch returns -1 for this kind without logging, so there is no message of its own
        // to look for.
        if (std::string(c.kind) != "other") {
            EXPECT_TRUE(qxtest::LogCapture::has(LOG_DAEMON | LOG_INFO, c.message)) << c.kind;
        }
    }
}

}   // namespace
