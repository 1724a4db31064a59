// The PCI agent over fixture trees of "/proc/bus/pci/".
#include "pciagt.h"

#include "agenttable.h"
#include "registry.h"
#include "subtrees.h"

#include "qxtest.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string MIB = QX_SUBTREE_QXPCIAGT;
const char PCI[] = "/proc/bus/pci/";

// A configuration image: vendor, device, the class bytes as the file holds
// them (programming interface, subclass, base class), BARs 1.. and the
// interrupt, Min_Gnt and Max_Lat bytes.
std::string image(unsigned vendor, unsigned device, unsigned char base, size_t size = 256)
{
    // Filled at full length and cut only at the end, so the writes below stay in range even for a
    // 64-byte image; a size past 256 still gives 256 bytes.
    std::string b(256, '\0');
    b[0] = static_cast<char>(vendor);
    b[1] = static_cast<char>(vendor >> 8);
    b[2] = static_cast<char>(device);
    b[3] = static_cast<char>(device >> 8);
    b[8] = 0x05;                       // revision
    b[9] = 0x00;                       // programming interface
    b[10] = 0x00;                      // subclass
    b[11] = static_cast<char>(base);   // base class
    // Bytes 16 to 39 each hold their own offset, 0x10 to 0x27, as do bytes 64 to 255 below, so a
    // value read from the wrong offset shows.
    for (int i = 0; i < 24; ++i)
        b[16 + i] = static_cast<char>(0x10 + i);
    b[60] = 11;
    b[61] = 1;
    b[62] = 0x22;   // Min_Gnt
    b[63] = 0x33;   // Max_Lat
    for (int i = 64; i < 256; ++i)
        b[i] = static_cast<char>(i);
    return b.substr(0, size);
}

class PciAgent : public ::testing::Test {
protected:
    void SetUp() override { forgetPciDevices(); }

    void function(const std::string& bus, const std::string& fn, const std::string& bytes)
    {
        root.write(PCI + bus + "/" + fn, bytes);
    }

    // The functions are written out of address order, 1f.0 before 00.0, and a plain file stands
    // beside the bus directories: the table has to sort the one and pass over the other.
    void plainTree()
    {
        function("00", "1f.0", image(0x8086, 0x2440, 0x06));
        function("00", "00.0", image(0x8086, 0x1130, 0x06));
        function("01", "00.0", image(0x10de, 0x0110, 0x03));
        root.write(std::string(PCI) + "devices", "0000\t80861130\n");
    }

    // The program runs anew for each question. "-g" asks for exactly the given OID, "-n" for the
    // next one after it. An answer is three lines, OID, type and value; no answer is status 1 with
    // empty output.
    qxtest::ProcessResult agent(const char* command, const std::string& oid)
    {
        return qxtest::runProcess({QXPCIAGT_PROGRAM, command, oid});
    }

    // Walks one column by feeding each OID returned into the next "-n" call, starting from the
    // column's own OID, which is no row. It ends on a non-zero status or at the first OID outside
    // the column, so an empty table gives an empty list. MIB is cut off the results.
    std::vector<std::string> column(int c)
    {
        std::vector<std::string> out;
        std::string at = MIB + ".4.1.1." + std::to_string(c);
        for (;;) {
            qxtest::ProcessResult r = agent("-n", at);
            if (r.status != 0)
                break;
            std::string oid = r.out.substr(0, r.out.find('\n'));
            std::string prefix = MIB + ".4.1.1." + std::to_string(c) + ".";
            if (oid.compare(0, prefix.size(), prefix) != 0)
                break;
            out.push_back(oid.substr(MIB.size()));
            at = oid;
        }
        return out;
    }

    // No path is passed to the agent: it answers from the fixture tree in force, and one built
    // later inside a test body replaces this one.
    qxtest::FixtureRoot root;
};

TEST_F(PciAgent, PassesTheChecksOfEveryAgentTable)
{
    plainTree();
    qxtest::expectAgentTable(QX_SUBTREE_QXPCIAGT, loadObjects);
}

TEST_F(PciAgent, FunctionsInAddressOrderWithAndWithoutDomains)
{
    for (bool domains : {false, true}) {
        std::vector<std::string> expected = {".4.1.1.4.0.0.0", ".4.1.1.4.0.31.0", ".4.1.1.4.1.0.0", ".4.1.1.4.16.2.1"};
        if (domains)
            expected.insert(expected.begin() + 1, ".4.1.1.4.0.5.0");
        SCOPED_TRACE(domains ? "domains" : "plain");
        qxtest::FixtureRoot tree;
        forgetPciDevices();
        std::string d = domains ? "0000:" : "";
        auto fn = [&](const std::string& bus, const std::string& f, unsigned vendor) {
            tree.write(PCI + bus + "/" + f, image(vendor, 1, 2));
        };
        // Bus name 10 is hexadecimal, hence 16 in the expected OIDs. It is written first yet must
        // be listed last.
        fn(d + "10", "02.1", 0x1000);
        fn(d + "00", "1f.0", 0x8086);
        fn(d + "01", "00.0", 0x10de);
        fn(d + "00", "00.0", 0x8086);
        if (domains) {
            // A second domain, numbered past 0xffff as some machines do:
            // its functions at addresses of the first are not shown, the
            // other one takes its place by address.
            fn("10000:00", "00.0", 0xdead);
            fn("10000:01", "00.0", 0xdead);
            fn("10000:00", "05.0", 0xbeef);
            fn("ffff:01", "00.0", 0xdead);
        }
        tree.write(std::string(PCI) + "devices", "plain file\n");
        EXPECT_EQ(column(4), expected);
        // The row after the last of column 4 is the first of column 5, whose value 1 is the device
        // number fn puts in the image.
        qxtest::ProcessResult r = agent("-n", MIB + ".4.1.1.4.16.2.1");
        EXPECT_EQ(r.out, MIB + ".4.1.1.5.0.0.0\ninteger\n1\n");
        // 32902 is 0x8086 and 4318 is 0x10de: with domains, the vendor still comes from domain
        // 0000 and not from a 0xdead entry at the same address.
        r = agent("-g", MIB + ".4.1.1.4.0.0.0");
        EXPECT_EQ(r.out, MIB + ".4.1.1.4.0.0.0\ninteger\n32902\n");
        r = agent("-g", MIB + ".4.1.1.4.1.0.0");
        EXPECT_EQ(r.out, MIB + ".4.1.1.4.1.0.0\ninteger\n4318\n");
        r = agent("-g", MIB + ".4.1.1.1.16.2.1");
        EXPECT_EQ(r.out, MIB + ".4.1.1.1.16.2.1\ninteger\n16\n");
    }
}

// Directory and file names are hexadecimal numbers as the C library reads
// them: upper case, a "0x" or a plus sign are the same number; a name that is
// not wholly a number, or names a bus, device or function out of range, is no
// function.
TEST_F(PciAgent, NamesReadAsHexadecimalNumbers)
{
    // Each range is tested just past its end: bus 100 is 256, device 20 is 32, and function 8
    // follows 7. The last name shows that leading zeros do not matter, only the value.
    const struct {
        const char* bus;
        const char* file;
        const char* address;   // "" when the entry is not listed
    } cases[] = {
        {"00", "1F.7", ".0.31.7"},
        {"0x02", "0x1a.0x2", ".2.26.2"},
        {"+3", "+04.1", ".3.4.1"},
        {"0000:0A", "00.0", ".10.0.0"},
        {"0x0000:0b", "01.0", ".11.1.0"},
        {"0c", "0g.0", ""},
        {"0d", "20.0", ""},
        {"0e", "00.8", ""},
        {"100", "00.0", ""},
        {"0f", "00.0x", ""},
        {"1g", "00.0", ""},
        {"0000000000000012", "00.0", ".18.0.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.bus) + "/" + c.file);
        qxtest::FixtureRoot tree;
        forgetPciDevices();
        tree.write(PCI + std::string(c.bus) + "/" + c.file, image(0x8086, 1, 2));
        std::vector<std::string> expected;
        if (*c.address != '\0')
            expected.push_back(std::string(".4.1.1.4") + c.address);
        EXPECT_EQ(column(4), expected);
    }
}

TEST_F(PciAgent, AnswersTheConfigurationHeader)
{
    plainTree();
    function("02", "03.0", image(0xffff, 0xfffe, 0x02, 64));   // a reader that sees only 64 bytes
    std::string bars, romTail, specific;
    for (int i = 0; i < 24; ++i)
        bars += " " + std::string(1, "0123456789ABCDEF"[(0x10 + i) >> 4]) + "0123456789ABCDEF"[(0x10 + i) & 15];
    // The class octets come back in reverse file order, base class first: bytes 00 00 06 at
    // offsets 9 to 11 read " 06 00 00".
    const struct {
        const char* arcs;
        const char* type;
        std::string value;
    } cases[] = {
        {".4.1.1.8.0.31.0", "octet", " 06 00 00"},
        {".4.1.1.4.2.3.0", "integer", "65535"},
        {".4.1.1.5.2.3.0", "integer", "65534"},
        {".4.1.1.6.0.0.0", "integer", "5"},
        {".4.1.1.14.0.0.0", "integer", "11"},
        {".4.1.1.16.0.0.0", "integer", "51"},   // Max_Lat first
        {".4.1.1.17.0.0.0", "integer", "34"},
        {".4.1.1.2.0.31.0", "integer", "31"},
        {".4.1.1.3.0.31.0", "integer", "0"},
        {".2.1.1.2.0", "string", "QX PCI SNMP Agent"},
        {".3.1.0", "integer", "1"},
        {".3.3.0", "integer", "0"},
    };
    for (const auto& c : cases) {
        qxtest::ProcessResult r = agent("-g", MIB + c.arcs);
        EXPECT_EQ(r.out, MIB + c.arcs + "\n" + c.type + "\n" + c.value + "\n") << c.arcs;
    }
    // 256 bytes: the registers from offset 16 on, then 16 zero bytes.
    qxtest::ProcessResult r = agent("-g", MIB + ".4.1.1.18.0.0.0");
    std::string value = r.out.substr(r.out.rfind("octet\n") + 6);
    // Three characters a byte, a space and two digits, plus the final newline: 256 * 3 + 1 = 769.
    ASSERT_EQ(value.size(), 256u * 3 + 1);
    EXPECT_EQ(value.substr(0, 24 * 3), bars);
    std::string zeros;
    for (int i = 0; i < 16; ++i)
        zeros += " 00";
    // The image has 240 bytes from offset 16 to its end, so byte 240 of the value is the first one
    // past it.
    EXPECT_EQ(value.substr(240 * 3, 16 * 3), zeros);
    // The 64-byte image has zeros past its end.
    r = agent("-g", MIB + ".4.1.1.20.2.3.0");
    value = r.out.substr(r.out.rfind("octet\n") + 6);
    ASSERT_EQ(value.size(), 192u * 3 + 1);
    EXPECT_EQ(value.substr(0, 6), " 00 00");
}

TEST_F(PciAgent, AddressesNoFunctionHasAnswerNothing)
{
    plainTree();
    // In turn: an absent bus, an absent function, a bus just past 255, the largest 32-bit arc, an
    // index one arc short, one arc too long, and a column after the last.
    for (const char* arcs : {".4.1.1.4.5.5.5", ".4.1.1.4.0.0.1", ".4.1.1.4.256.0.0", ".4.1.1.4.4294967295.31.7",
                             ".4.1.1.4.0.0", ".4.1.1.4.0.0.0.0", ".4.1.1.21.0.0.0"}) {
        qxtest::ProcessResult r = agent("-g", MIB + arcs);
        EXPECT_EQ(r.status, 1) << arcs;
        EXPECT_EQ(r.out, "") << arcs;
    }
    // An OID below an existing row is no row itself, but "-n" still places it: after 0.31.0 and
    // before 1.0.0.
    qxtest::ProcessResult r = agent("-n", MIB + ".4.1.1.4.0.31.0.5");
    EXPECT_EQ(r.out, MIB + ".4.1.1.4.1.0.0\ninteger\n4318\n");
}

TEST_F(PciAgent, UnreadableTreeAnswersAnEmptyTable)
{
    function("00", "00.0", image(0x8086, 1, 6));
    // A bus entry that cannot be opened empties the whole table, the readable function on bus 00
    // included, and .3.1.0 answers 0 instead of 1.
    ASSERT_EQ(symlink("/nonexistent/target", root.file(std::string(PCI) + "01").c_str()), 0);
    qxtest::ProcessResult r = agent("-g", MIB + ".3.1.0");
    EXPECT_EQ(r.out, MIB + ".3.1.0\ninteger\n0\n");
    r = agent("-n", MIB + ".4");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    // No tree at all.
    qxtest::FixtureRoot empty;
    r = agent("-g", MIB + ".3.1.0");
    EXPECT_EQ(r.out, MIB + ".3.1.0\ninteger\n0\n");
    r = agent("-n", MIB + ".3.3.0");
    EXPECT_EQ(r.status, 1);
}

TEST_F(PciAgent, UnopenableFunctionIsListedWithZeros)
{
    plainTree();
    // Unlike a bus, a function file that cannot be opened costs only its contents: the row stays
    // and its vendor reads 0.
    ASSERT_EQ(symlink("/nonexistent/target", root.file(std::string(PCI) + "00/02.0").c_str()), 0);
    qxtest::ProcessResult r = agent("-g", MIB + ".4.1.1.4.0.2.0");
    EXPECT_EQ(r.out, MIB + ".4.1.1.4.0.2.0\ninteger\n0\n");
}

TEST(PciRevision, TextToNumber)
{
    // The result is major * 256 + minor in 16 signed bits: 2.10 gives 2 * 256 + 10 = 522, and
    // 128.0 gives 32768, which becomes -32768. The minor part is a number, so 2.1 is 513 and not
    // 522. Text without a dot gives 0.
    const struct {
        const char* text;
        int number;
    } cases[] = {
        {"2.10", 522}, {"3.0", 768}, {"2", 0}, {"", 0}, {"2.1", 513}, {"0.00", 0}, {"128.0", -32768},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pciRevisionNumber(c.text), c.number) << c.text;
}

TEST_F(PciAgent, RevisionAndVersionFromTheRegistry)
{
    plainTree();
    qxtest::ProcessResult r = agent("-g", MIB + ".3.2.0");
    EXPECT_EQ(r.out, MIB + ".3.2.0\ninteger\n0\n");
    // The lengths 5 and 4 count the closing zero byte. Until this call the revision answers 0
    // rather than nothing.
    ASSERT_EQ(SetRegData("SOFTWARE\\Quenmark\\Porlavix\\PCIRevision=Revision", "2.10", 5), 0u);
    ASSERT_EQ(SetRegData("SOFTWARE\\Quenmark\\Porlavix=Version", "6.1", 4), 0u);
    r = agent("-g", MIB + ".3.2.0");
    EXPECT_EQ(r.out, MIB + ".3.2.0\ninteger\n522\n");
    r = agent("-g", MIB + ".2.1.1.3.0");
    EXPECT_EQ(r.out, MIB + ".2.1.1.3.0\nstring\n6.1\n");
}

}   // namespace
