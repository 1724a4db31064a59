// qxentagt as snmpd runs it: a card registered through the component
// library shows in a walk, sets reach the file or are refused.
#include "qxentapi.h"

#include "fakeproc.h"
#include "qxpaths.h"
#include "qxtest.h"
#include "snmp_peer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace {

// Kept in numeric form with the leading dot, because the walk's OIDs are looked up below as exact
// map keys.
const std::string MIB = ".1.3.6.1.4.1.47319.2.36.1.1";

// Covers the whole path: the library writes the file in this process, and the agent, started by a
// private snmpd, reads and changes it.
TEST(EntityAgentThroughSnmpd, WalkShowsTheRegisteredCardAndSetsAnswerTruly)
{
    QX_REQUIRE_SNMPD();
    qxtest::FixtureRoot root;
    std::string agent = root.path() + "/usr/qxserver/bin/qxentagt";
    ASSERT_TRUE(qxtest::copyProgram(QXENTAGT_PROGRAM, agent));
    root.file(kComponentFile);
    EntityInfo card;
    // Zeroing first leaves every text field terminated, which RegisterComponent checks before it
    // stores anything.
    memset(&card, 0, sizeof card);
    strcpy(card.szSysObjID, "1.3.6.1.4.1.47319.5.5.1.1");
    card.szRelationshipType = 1;
    strcpy(card.szUniqueID, "RMC0042");
    strcpy(card.szURL, "https://10.0.0.5/");
    strcpy(card.szLabelLink, "Remote Control");
    strcpy(card.szIPAddress, "10.0.0.5");
    ASSERT_EQ(RegisterComponent(card), 0);

    qxharness::PrivateSnmpd snmpd;
    // The agent is handed the fixture's root through QX_ROOT, so it opens the file that was just
    // registered into, not the system's own.
    ASSERT_TRUE(snmpd.start({{MIB, agent}}, {{"QX_ROOT", root.path()}})) << snmpd.error();
    qxharness::SnmpResult walk = snmpd.walk(MIB);
    ASSERT_EQ(walk.status, 0) << walk.err;
    // Keyed by OID, so the checks do not depend on the order of the walk, apart from the last row
    // tested below.
    std::map<std::string, std::string> got;
    for (const auto& row : walk.rows)
        got[row.oid] = row.value;
    EXPECT_EQ(got[MIB + ".2.4.0"], "Quenmark Co");
    EXPECT_EQ(got[MIB + ".3.1.1.1.1"], "1");
    EXPECT_EQ(got[MIB + ".3.1.1.2.1"], "1.3.6.1.4.1.47319.5.5.1.1");
    EXPECT_EQ(got[MIB + ".3.1.1.3.1"], "1");
    EXPECT_EQ(got[MIB + ".3.1.1.4.1"], "RMC0042");
    EXPECT_EQ(got[MIB + ".3.1.1.5.1"], "https://10.0.0.5/");
    EXPECT_EQ(got[MIB + ".3.1.1.6.1"], "Remote Control");
    EXPECT_EQ(got[MIB + ".3.1.1.7.1"], "10.0.0.5");
    // Uses count, since operator[] would insert the missing row. One registered card means no row
    // 2.
    EXPECT_EQ(got.count(MIB + ".3.1.1.1.2"), 0u);
    // The walk went past the end of the table and reached the last scalar.
    EXPECT_EQ(walk.rows.back().oid, MIB + ".4.1.0");

    qxharness::SnmpResult phone = snmpd.set(MIB + ".2.11.0", 's', "+1 555 0100");
    EXPECT_EQ(phone.status, 0) << phone.err;
    // Registration wrote no Phone section, so the set had to add both the header and the key.
    EXPECT_NE(root.read(kComponentFile).find("[Phone]\nphone=+1 555 0100\n"), std::string::npos);
    qxharness::SnmpResult serial = snmpd.set(MIB + ".2.9.0", 's', "SN1");
    EXPECT_NE(serial.status, 0);
    EXPECT_NE(serial.err.find("notWritable"), std::string::npos) << serial.err;
    // A line break arrives as octets (wrong-type); a text that would start
    // a section is the agent's own refusal.
    qxharness::SnmpResult broken = snmpd.set(MIB + ".3.1.1.6.1", 'x', "41 0a 42");
    EXPECT_NE(broken.status, 0);
    EXPECT_NE(broken.err.find("wrongType"), std::string::npos) << broken.err;
    // The leading "[" is what componentTextAcceptable turns down; the name of an existing section
    // plays no part.
    qxharness::SnmpResult section = snmpd.set(MIB + ".3.1.1.6.1", 's', "[Component1]");
    EXPECT_NE(section.status, 0);
    EXPECT_NE(section.err.find("wrongValue"), std::string::npos) << section.err;
    // The label is still the registered one, so neither refused set touched the file.
    EXPECT_NE(root.read(kComponentFile).find("LabelLink=Remote Control\n"), std::string::npos);
}

}   // namespace
