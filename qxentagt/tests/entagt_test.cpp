// The entity agent's objects over fixture component files.
#include "entagt.h"

#include "agent.h"
#include "agenttable.h"
#include "objects.h"
#include "qxpaths.h"
#include "qxtest.h"
#include "registry.h"
#include "subtrees.h"
#include "tableprobe.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

namespace {

const std::string MIB = QX_SUBTREE_QXENTAGT;

const char kTwoComponents[] = "[TOTALCOMPONENTS]\n"
                              "Components=2\n"
                              "[Component1]\n"
                              "SysObjID=1.3.6.1.4.1.47319.5.5.1.1\n"
                              "RelationshipType=1\n"
                              "UniqueID=ABC123\n"
                              "URL=http://10.0.0.5/\n"
                              "LabelLink=Remote Control\n"
                              "IPAddress=10.0.0.5\n"
                              "[Component2]\n"
                              "SysObjID=1.3.6.1.4.1.47319.5.5.1.2\n"
                              "UniqueID=XYZ9\n";

// Every test starts with a fresh root and a newly loaded table, and calls the objects in this
// process without snmpd.
class EntityAgent : public ::testing::Test {
protected:
    void SetUp() override
    {
        root.file(kComponentFile);
        // objects is global, so entries left by an earlier test must go before loadObjects adds
        // its own.
        objects.clear();
        // Loaded while no component file exists. Tests write the file afterwards and still see its
        // rows, since the count is read on demand.
        ASSERT_TRUE(loadObjects(AgentRequest()));
    }
    void TearDown() override { objects.clear(); }

    std::string get(const std::string& oid) { return qxtest::tableGet(oid); }
    std::string next(const std::string& oid) { return qxtest::tableNext(oid); }
    std::string set(const std::string& oid, const std::string& text) { return qxtest::tableSetText(oid, text); }

    qxtest::FixtureRoot root;
};

TEST_F(EntityAgent, TablePassesTheChecksOfEveryAgentTable)
{
    // Without this file the table would have no rows and its columns would go unchecked.
    root.write(kComponentFile, kTwoComponents);
    qxtest::expectAgentTable(QX_SUBTREE_QXENTAGT, loadObjects);
}

TEST_F(EntityAgent, WithoutAComponentFileScalarsAreEmptyAndTheTableHasNoRows)
{
    EXPECT_EQ(get(MIB + ".1.1.0"), "");
    EXPECT_EQ(get(MIB + ".2.11.0"), "");
    EXPECT_EQ(get(MIB + ".2.3.0"), "1");
    EXPECT_EQ(get(MIB + ".2.4.0"), "Quenmark Co");
    EXPECT_EQ(get(MIB + ".2.6.0"), "A.02.00");
    // With no rows, the step from the table leads straight to the cluster name.
    EXPECT_EQ(next(MIB + ".3"), MIB + ".4.1.0");
}

TEST_F(EntityAgent, ComponentRowsComeFromTheFile)
{
    root.write(kComponentFile, kTwoComponents);
    EXPECT_EQ(get(MIB + ".3.1.1.1.2"), "2");
    EXPECT_EQ(get(MIB + ".3.1.1.4.1"), "ABC123");
    EXPECT_EQ(get(MIB + ".3.1.1.7.1"), "10.0.0.5");
    EXPECT_EQ(get(MIB + ".3.1.1.3.1"), "1");
    EXPECT_EQ(get(MIB + ".3.1.1.3.2"), "0");   // no RelationshipType key
    // The count is 2, so row 3 does not exist.
    EXPECT_EQ(get(MIB + ".3.1.1.1.3"), "<none>");
    // After the last row of a column comes the first row of the next.
    EXPECT_EQ(next(MIB + ".3.1.1.1.2"), MIB + ".3.1.1.2.1");
}

TEST_F(EntityAgent, OneUrlServesBothUrlObjectsAndSetsRewriteKeysInPlace)
{
    root.write(kComponentFile, kTwoComponents);
    EXPECT_EQ(set(MIB + ".1.1.0", "http://mgmt.example/"), "");
    EXPECT_EQ(get(MIB + ".2.1.0"), "http://mgmt.example/");
    EXPECT_EQ(set(MIB + ".2.11.0", "+1 555 0100"), "");
    EXPECT_EQ(set(MIB + ".3.1.1.7.1", "10.0.0.6"), "");
    EXPECT_EQ(root.read(kComponentFile),
              std::string(kTwoComponents)
                      .replace(std::string(kTwoComponents).find("IPAddress=10.0.0.5"), 18, "IPAddress=10.0.0.6") +
                  "[URL]\nurl=http://mgmt.example/\n[Phone]\nphone=+1 555 0100\n");
    // The agent never creates a component of its own.
    EXPECT_EQ(set(MIB + ".3.1.1.5.3", "http://x/"), "<none>");
}

TEST_F(EntityAgent, SerialAndAssetSetsStoreNothingAndSayNotWritable)
{
    root.file(kRegistryFile);
    root.file(kRegistryLock);
    // The length 6 is the five characters of "SN-77" and the NUL.
    ASSERT_EQ(SetRegData("SOFTWARE\\Quenmark\\Porlavix\\qxwbm\\CurrentVersion=SerialNumber", "SN-77", 6), 0u);
    EXPECT_EQ(set(MIB + ".2.9.0", "other"), SNMP_ERR_NOT_WRITABLE);
    EXPECT_EQ(set(MIB + ".2.10.0", "tag"), SNMP_ERR_NOT_WRITABLE);
    EXPECT_EQ(get(MIB + ".2.9.0"), "SN-77");
    // The identity object reads the same registry value.
    EXPECT_EQ(get(MIB + ".2.2.0"), "SN-77");
    EXPECT_EQ(get(MIB + ".2.10.0"), "");
}

TEST_F(EntityAgent, TextsTheFileCannotHoldAreWrongValues)
{
    root.write(kComponentFile, kTwoComponents);
    const std::string bad[] = {"a\nphone=evil", "a\rb", std::string("a\0b", 3), "[Component1]", std::string(256, 'x')};
    for (const std::string& text : bad) {
        EXPECT_EQ(set(MIB + ".2.11.0", text), SNMP_ERR_WRONG_VALUE) << qxtest::caseName(text);
        EXPECT_EQ(set(MIB + ".3.1.1.6.1", text), SNMP_ERR_WRONG_VALUE) << qxtest::caseName(text);
    }
    EXPECT_EQ(root.read(kComponentFile), kTwoComponents);
    EXPECT_EQ(set(MIB + ".2.11.0", std::string(255, 'x')), "");
}

TEST_F(EntityAgent, AWriteThatFailsIsACommitFailure)
{
    root.write(kComponentFile, kTwoComponents);
    // A directory standing at the write's temporary name makes the rewrite fail, even for a user
    // whom file permissions would not stop.
    ASSERT_EQ(mkdir(root.file(std::string(kComponentFile) + ".tmp").c_str(), 0755), 0);
    EXPECT_EQ(set(MIB + ".1.1.0", "http://x/"), SNMP_ERR_COMMIT_FAILED);
    EXPECT_EQ(set(MIB + ".3.1.1.5.1", "http://x/"), SNMP_ERR_COMMIT_FAILED);
    // The old contents survive both failed writes.
    EXPECT_EQ(root.read(kComponentFile), kTwoComponents);
}

// A writer killed between its temporary file and the rename leaves that file
// behind; the next set takes it over instead of failing for good.
TEST_F(EntityAgent, ASetAfterAKilledWriterTakesItsTemporaryFileOver)
{
    root.write(kComponentFile, kTwoComponents);
    root.write(std::string(kComponentFile) + ".tmp", "[Component1]\nName=half");
    EXPECT_EQ(set(MIB + ".2.11.0", "555"), "");
    EXPECT_NE(root.read(kComponentFile).find("555"), std::string::npos);
    EXPECT_FALSE(root.exists(std::string(kComponentFile) + ".tmp"));
}

}   // namespace
