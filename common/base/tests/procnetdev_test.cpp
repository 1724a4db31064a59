// The shared /proc/net/dev reader: lines, interface names and counter words
// as every program that reads the file cuts them.
#include "procnetdev.h"

#include "qxpaths.h"
#include "qxtest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Words = std::vector<std::string>;

TEST(ProcNetDev, LinesOfTheFileBelowTheRoot)
{
    qxtest::FixtureRoot root;
    ProcNetDev dev;
    EXPECT_FALSE(dev.load());   // no file
    EXPECT_TRUE(dev.lines().empty());

    const struct {
        const char* text;
        Words lines;
    } cases[] = {
        {"", {}},
        {"\n", {""}},
        {"a\nb", {"a", "b"}},   // a last line without a line feed counts
        {"a\nb\n", {"a", "b"}},
        {"a\n\nb\r\n", {"a", "", "b\r"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        root.write(kProcNetDev, c.text);
        ASSERT_TRUE(dev.load());
        EXPECT_EQ(dev.lines(), c.lines);
    }
}

TEST(ProcNetDev, NamesAndCounterWords)
{
    const struct {
        const char* line;
        const char* name;
        Words fields;
    } cases[] = {
        {"  eth0: 1 2 3", "eth0", {"eth0", "1", "2", "3"}},
        {"eth1:42 7", "eth1", {"eth1", "42", "7"}},   // the first counter touches the colon
        {"\t:eth2: 5", "eth2", {"eth2", "5"}},
        {": eth3 1", "", {"eth3", "1"}},                  // only colons before a blank name nothing
        {"eth4: 1 2 ", "eth4", {"eth4", "1", "2", ""}},   // a trailing blank leaves an empty last word
        {"   ", "", {""}},
        {"", "", {}},
        {"Inter-|   Receive", "Inter-|", {"Inter-|", "Receive"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(ProcNetDev::interfaceName(c.line), c.name);
        EXPECT_EQ(ProcNetDev::fields(c.line), c.fields);
    }
}

TEST(ProcNetDev, LineOfAnInterfaceIsTheFirstOfItsName)
{
    ProcNetDev dev;
    dev.parse("Inter-| x\n face |y\n  eth10: 1\n  eth1: 2\n:eth2: 3\n  eth1: 4\n");
    const struct {
        const char* name;
        const char* line;   // nullptr: none
    } cases[] = {
        {"eth1", "  eth1: 2"},    {"eth10", "  eth10: 1"}, {"eth2", ":eth2: 3"},
        {"eth", nullptr},         {"face", " face |y"},   // the header lines are looked at too
        {"Inter-|", "Inter-| x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string* line = dev.lineOf(c.name);
        if (c.line == nullptr) {
            EXPECT_EQ(line, nullptr);
        } else {
            ASSERT_NE(line, nullptr);
            EXPECT_EQ(*line, c.line);
        }
    }
}

}   // namespace
