/*
 * Checks the parsing of net-snmp client output on fixed text, so no daemon or tool is run.
 * parseVarBindLine is tested first on single lines it must accept or reject; parseVarBinds then
 * has to use that distinction to tell a new variable from the continuation of the previous value.
 */
#include "snmp_peer.h"

#include <gtest/gtest.h>

namespace {

using qxharness::VarBind;

// One input line and the oid, type and value expected from it; raw is not compared.
struct LineCase {
    const char* line;
    const char* oid;
    const char* type;
    const char* value;
};

// Lines as snmpget/snmpwalk -On -Oe print them on this machine.
const LineCase lineCases[] = {
    {".1.3.6.1.4.1.47319.2.23.99.1.0 = INTEGER: -7", ".1.3.6.1.4.1.47319.2.23.99.1.0", "INTEGER", "-7"},
    {".1.3.6.1.2 = Gauge32: 4000000000", ".1.3.6.1.2", "Gauge32", "4000000000"},
    {".1.3 = Counter32: 0", ".1.3", "Counter32", "0"},
    {".1.3 = Timeticks: (3000000000) 347 days, 5:20:00.00", ".1.3", "Timeticks", "3000000000"},
    {".1.3 = IpAddress: 10.1.2.3", ".1.3", "IpAddress", "10.1.2.3"},
    {".1.3 = OID: .1.3.6.1", ".1.3", "OID", ".1.3.6.1"},
    {".1.3 = STRING: \"two words\"", ".1.3", "STRING", "two words"},
    {".1.3 = STRING: \"he said \\\"hi\\\" \\\\ back\"", ".1.3", "STRING", "he said \"hi\" \\ back"},
    {".1.3 = STRING: \"a = b: c\"", ".1.3", "STRING", "a = b: c"},
    {".1.3 = \"\"", ".1.3", "STRING", ""},
    {".1.3 = Hex-STRING: c3 A9 0a ", ".1.3", "Hex-STRING", "C3 A9 0A"},
    {".1.3.6.1.4.1.47319.2.23.99.9.0 = No Such Instance currently exists at this OID", ".1.3.6.1.4.1.47319.2.23.99.9.0",
     "noSuchInstance", ""},
    {".1.3.6.1.3.5.0 = No Such Object available on this agent at this OID", ".1.3.6.1.3.5.0", "noSuchObject", ""},
    {".1.3.6.1.6.3.16.2.2.1.9 = No more variables left in this MIB View (It is past the end of the MIB tree)",
     ".1.3.6.1.6.3.16.2.2.1.9", "endOfMibView", ""},
};

TEST(VarBindLine, ReadsEachFormOfTheTools)
{
    for (const LineCase& c : lineCases) {
        VarBind vb;
        // A rejected line ends the test here, because the fields compared below would mean
        // nothing.
        ASSERT_TRUE(qxharness::parseVarBindLine(c.line, &vb)) << c.line;
        EXPECT_EQ(vb.oid, c.oid) << c.line;
        EXPECT_EQ(vb.type, c.type) << c.line;
        EXPECT_EQ(vb.value, c.value) << c.line;
    }
}

TEST(VarBindLine, RejectsLinesThatAreNoVariable)
{
    // The first three are error text from the tools, one with an OID in mid-line. The next three
    // have a malformed OID: no leading dot, an empty arc, a trailing dot.
    const char* lines[] = {
        "Error in packet.",
        "Reason: notWritable (That object does not support modification)",
        "Failed object: .1.3.6.1.4.1.47319.2.23.99.1.1.0",
        "1.3.6 = INTEGER: 1",
        ".1..3 = INTEGER: 1",
        ".1.3. = INTEGER: 1",
        "",
    };
    for (const char* line : lines) {
        VarBind vb;
        EXPECT_FALSE(qxharness::parseVarBindLine(line, &vb)) << line;
    }
}

TEST(VarBinds, ContinuationLinesBelongToTheValueBefore)
{
    // The blank line inside the quotes belongs to the string and must not end the value. The hex
    // dump wraps after 16 bytes, leaving a blank at the end of each line.
    std::string out = ".1.1 = STRING: \"first\n"
                      "\n"
                      "third\"\n"
                      ".1.2 = Hex-STRING: 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F \n"
                      "10 11 \n"
                      ".1.3 = INTEGER: 5\n";
    std::vector<VarBind> rows = qxharness::parseVarBinds(out);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].value, "first\n\nthird");
    // Line breaks stay in a STRING but not in a Hex-STRING: 16 and 2 pairs join into 18 with
    // single blanks.
    EXPECT_EQ(rows[1].value, "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11");
    EXPECT_EQ(rows[2].oid, ".1.3");
    EXPECT_EQ(rows[2].value, "5");
}

}   // namespace
