// The DIMM agent over a fixture machine (BIOS image and platform state).
#include "dmmagt.h"

#include "agentidentity.h"
#include "agenttable.h"
#include "qxsysapisim.h"
#include "subtrees.h"

#include "machinetest.h"
#include "qxtest.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

const std::string MIB = QX_SUBTREE_QXDMMAGT;

// Four memory devices but only two modules, so that the two counts differ. The module sockets and
// the device locators also differ on purpose: device 0 has locator DIMM1, yet column 9 is expected
// to show "DIMM SOCKET 1", which proves that the name comes from the module at the same index.
const char kMachine[] = "module socket=\"DIMM SOCKET 1\" size=512 speed=60\n"
                        "module socket=DIMM2\n"
                        "memory locator=DIMM1 size=512 type=3 speed=133\n"
                        "memory locator=DIMM2 size=0 type=2\n"
                        "memory locator=DIMM3 size=256 type=6 speed=100\n"
                        "memory locator=DIMM4 size=64 type=18 speed=266\n";

using qxtest::answer;
using qxtest::platform;

class DimmAgent : public qxtest::MachineAgentTest {
protected:
    DimmAgent() : MachineAgentTest(QXDMMAGT_PROGRAM, MIB) {}

    // Every test starts from kMachine; a test that needs other hardware calls machine() again, as
    // NoMemoryDevicesAndNoDmi does.
    void SetUp() override { machine(kMachine); }

    void machine(const std::string& description) { writeMachine(description); }
};

TEST_F(DimmAgent, PassesTheChecksOfEveryAgentTable)
{
    qxtest::expectAgentTable(QX_SUBTREE_QXDMMAGT, loadObjects);
}

TEST_F(DimmAgent, AnswersEveryColumn)
{
    // An empty socket is asked neither its type nor its speed.
    platform({"sysinfo", "fail", "GetMemoryDeviceType", "other"});
    platform({"sysinfo", "fail", "GetMemoryDeviceSpeed", "other"});
    // Instance 1 is DIMM2 with size=0. The fixture gives it type=2, and both library calls are set
    // to fail, so the zeros in columns 3 and 4 show that neither call decided the answer.
    const struct {
        const char* arcs;
        const char* type;
        const char* value;
    } emptySocket[] = {
        {".3.1.1.2.1", "integer", "0"},
        {".3.1.1.3.1", "integer", "0"},
        {".3.1.1.4.1", "integer", "0"},
        {".3.1.1.8.1", "integer", "0"},
    };
    for (const auto& c : emptySocket)
        EXPECT_EQ(get(c.arcs), answer(MIB + c.arcs, c.type, c.value)) << c.arcs;
    // The failures must be lifted before the next table, whose populated rows do need type and
    // speed.
    platform({"sysinfo", "fail", "none"});
    // Size is the fixture value times 1024, so 512 gives 524288. Fixture types 3, 6 and 18 map to
    // 2, 1 and 0.
    const struct {
        const char* arcs;
        const char* type;
        const char* value;
    } cases[] = {
        {".2.1.1.2.0", "string", "QX DIMM SNMP Agent"},
        {".3.1.1.1.2", "integer", "2"},
        {".3.1.1.2.0", "integer", "524288"},
        {".3.1.1.3.0", "integer", "2"},   // DRAM
        {".3.1.1.3.2", "integer", "1"},   // SRAM
        {".3.1.1.3.3", "integer", "0"},   // DDR: no MIB code
        {".3.1.1.4.0", "integer", "133"},
        {".3.1.1.8.0", "integer", "4"},
        {".3.1.1.5.0", "string", "Not Avaiable"},
        {".3.1.1.6.0", "string", ""},
        {".3.1.1.7.0", "octet", " 00 00"},
        {".3.1.1.9.0", "string", "DIMM SOCKET 1"},
        {".3.1.1.9.1", "string", "DIMM2"},
        {".3.1.1.9.2", "string", ""},   // no third memory module
        {".3.1.2.2.3", "octet", " 4E 4F 4E 45"},
        {".3.1.2.3.3", "integer", "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(get(c.arcs), answer(MIB + c.arcs, c.type, c.value)) << c.arcs;
}

TEST_F(DimmAgent, NoMemoryDevicesAndNoDmi)
{
    // With a BIOS but no memory device the table is empty, and the get-next ends with status 1.
    // The quiet cases further down differ from it only by their status 0.
    machine("bios version=1\n");
    qxtest::ProcessResult r = agent("-n", MIB + ".3");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // A BIOS without DMI ends every request of the table quietly, with status 0.
    platform({"smbios", "remove"});
    for (const char* command : {"-g", "-n"}) {
        r = agent(command, MIB + ".3.1.1.2.0");
        EXPECT_EQ(r.status, 0) << command;
        EXPECT_EQ(r.out, "") << command;
        EXPECT_EQ(r.err, "") << command;
    }
    // The agent rows still answer.
    EXPECT_EQ(get(".2.1.1.1.0"), answer(MIB + ".2.1.1.1.0", "integer", "0"));
    // An "index" failure of the library is one of the quiet ends, status 0; "sdr20" is not, so it
    // ends with status 1. Neither may print a row.
    platform({"sysinfo", "fail", "GetMemoryDeviceIndexTotal", "index"});
    r = agent("-n", MIB + ".3");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    platform({"sysinfo", "fail", "GetMemoryDeviceIndexTotal", "sdr20"});
    r = agent("-n", MIB + ".3");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
}

TEST_F(DimmAgent, AgentDateIsTheProgramFilesTime)
{
    qxtest::ProcessResult r = agent("-g", MIB + ".2.1.1.4.0");
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), MIB + ".2.1.1.4.0");
    // The value line holds six octets of three characters each, a blank and two hexadecimal
    // digits, plus the line feed: 6 * 3 + 1 = 19.
    EXPECT_EQ(r.out.size(), (MIB + ".2.1.1.4.0\noctet\n").size() + 6 * 3 + 1) << r.out;
    unsigned char date[6];
    EXPECT_FALSE(programDate(root.file("/no/such/program"), date));
    EXPECT_FALSE(programDate("", date));
    root.write("/program", "x");
    ASSERT_TRUE(programDate(root.file("/program"), date));
    // The file was written a moment ago, so its year is the current one; date[0] counts years from
    // 1900 as tm_year does.
    time_t now = time(nullptr);
    struct tm t;
    localtime_r(&now, &t);
    EXPECT_EQ(date[0], t.tm_year);
}

}   // namespace
