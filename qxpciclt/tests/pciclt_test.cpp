// The collector over fixture kernel messages (a stand-in dmesg).
#include "pciclt.h"

#include "qxpaths.h"
#include "registry.h"

#include "qxtest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

const char KEY[] = "SOFTWARE\\Quenmark\\Porlavix\\PCIRevision=Revision";

// The script reads the text from a file at run time, so quotes or backslashes in it need no
// escaping. The exit comes after the output: a failing dmesg still prints its messages.
void installDmesg(const qxtest::FixtureRoot& root, const std::string& output, int status = 0)
{
    root.write("/dmesg.out", output);
    root.write(kDmesgProgram, "#!/bin/sh\ncat \"$QX_ROOT/dmesg.out\"\nexit " + std::to_string(status) + "\n");
    chmod(root.file(kDmesgProgram).c_str(), 0755);
}

// "(none)" tells a missing value from one stored empty.
std::string stored()
{
    char text[80];
    memset(text, 0, sizeof text);
    if (GetRegData(KEY, text, sizeof text) != 0)
        return "(none)";
    return text;
}

// An exit status has eight bits, so -1 is seen as 255.
int collector()
{
    return qxtest::runProcess({QXPCICLT_PROGRAM}).status;
}

TEST(PciCollector, StoresTheRevisionOfTheBootMessages)
{
    const struct {
        const char* what;
        const char* messages;
        const char* result;
    } cases[] = {
        {"match", "Linux version 2.4\nPCI: PCI BIOS revision 2.10 entry at 0xfd9a1, last bus=2\nPCI: rest\n", "2.10"},
        {"time stamps", "[    0.000000] Linux\n[    0.210512] PCI: PCI BIOS revision 3.00 entry at 0xf0031\n", "3.00"},
        {"final line without newline", "boot\nPCI: PCI BIOS revision 2.1", "2.1"},
        {"first match counts", "PCI: PCI BIOS revision 2.10\nPCI: PCI BIOS revision 3.0\n", "2.10"},
        {"first 4 bytes", "PCI: PCI BIOS revision 10.15b\n", "10.1"},
        {"carriage returns", "PCI: PCI BIOS revision 2.10\r\n", "2.10"},
        {"no match keeps the old value", "Linux version 6.1\nPCI: Using configuration type 1\n", "9.99"},
        {"words must be whole", "PCI: PCI BIOS revisions 3.0\nXPCI: PCI BIOS revision 3.0\n", "9.99"},
        {"words in order", "PCI: BIOS PCI revision 3.0\n", "9.99"},
        {"nothing after the words", "PCI: PCI BIOS revision\nPCI: PCI BIOS revision \n", "9.99"},
        {"empty output", "", "9.99"},
    };
    for (const auto& c : cases) {
        qxtest::FixtureRoot root;
        // Each case starts from 9.99, so finding 9.99 afterwards means that nothing was stored.
        // The tree has to exist first, because the registry is a file inside it.
        ASSERT_EQ(SetRegData(KEY, "9.99", 5), 0u);
        installDmesg(root, c.messages);
        EXPECT_EQ(collector(), 0) << c.what;
        EXPECT_EQ(stored(), c.result) << c.what;
    }
}

TEST(PciCollector, MissingOrFailingDmesgStoresNothing)
{
    qxtest::FixtureRoot root;
    EXPECT_EQ(collector(), 255);
    EXPECT_EQ(stored(), "(none)");
    EXPECT_FALSE(root.exists(kRegistryFile));
    // The revision line is in the output, yet exit status 1 alone keeps it from being stored.
    installDmesg(root, "PCI: PCI BIOS revision 2.10\n", 1);
    EXPECT_EQ(collector(), 255);
    EXPECT_EQ(stored(), "(none)");
    // This time the file exists but may not be executed; installDmesg below overwrites it and sets
    // the mode back to 0755.
    root.write(kDmesgProgram, "not a program");
    chmod(root.file(kDmesgProgram).c_str(), 0644);
    EXPECT_EQ(collector(), 255);
    installDmesg(root, "PCI: PCI BIOS revision 2.10\n");
    EXPECT_EQ(collector(), 0);
    EXPECT_EQ(stored(), "2.10");
}

TEST(PciCollector, FindsOnlyWholeWordLines)
{
    std::string r;
    // A run of blanks and tabs counts as one separator, but the phrase must not run over a line
    // end.
    EXPECT_TRUE(findPCIRevision("a\n  PCI:   PCI\tBIOS revision   2.10  \n", r));
    EXPECT_EQ(r, "2.10");
    EXPECT_FALSE(findPCIRevision("PCI: PCI BIOS\nrevision 2.10\n", r));
}

}   // namespace
