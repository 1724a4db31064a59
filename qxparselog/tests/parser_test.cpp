/*
 * Feeds small specification texts to the parser and to the record lookup built on it, and compares
 * the slices that come back. The text helpers are tested on slices of memory alone. The fixture
 * writes a file under its own root and maps it with open(); the tests then read it thing by thing
 * with things() or through GetEventDesc. The slices point into the mapped file, so they are
 * compared while the fixture's parser still holds it.
 */
#include "evtdesc.h"
#include "parser.h"

#include "qxpaths.h"
#include "qxtest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// A slice without a pointer prints as "<null>", so a missing field cannot pass for an empty value.
std::string str(const sdType& sd)
{
    return sd.pb == nullptr ? "<null>" : std::string(sd.pb, sd.cb);
}

sdType slice(const char* text)
{
    return sdType{text, strlen(text)};
}

class ParseLogTest : public ::testing::Test {
protected:
    // Maps a file with the given contents.
    void open(const std::string& contents)
    {
        root.write(kEventSpecFile, contents);
        path = root.file(kEventSpecFile);
        // A failed ASSERT leaves open() but not the test that called it.
        ASSERT_EQ(parser.StartParse(path.c_str()), 0);
    }

    // Every thing of the file: "[name]" or "key=value".
    std::vector<std::string> things()
    {
        std::vector<std::string> out;
        sdType thing, param;
        // Rewinds first, so the list is complete wherever an earlier read stopped.
        parser.RestartParse();
        while (parser.GetNextThing(&thing, &param))
            out.push_back(param.pb == nullptr ? "[" + str(thing) + "]" : str(thing) + "=" + str(param));
        return out;
    }

    EventDescType describe(uint8_t type, uint8_t trigger, uint8_t data1, int* rc = nullptr)
    {
        Sel s;
        memset(&s, 0, sizeof s);
        s.eventVersion = 3;
        s.sensorType = type;
        s.eventTrigger = trigger;
        s.eventData1 = data1;
        EventDescType d;
        int r = GetEventDesc(parser, s, &d);
        if (rc != nullptr)
            *rc = r;
        return d;
    }

    // Members are destroyed in reverse order: the parser goes before the root that holds its file.
    qxtest::FixtureRoot root;
    std::string path;
    ParseFileClass parser;
};

TEST(ParseLogText, SameStrIsACaseFreePrefixTest)
{
    EXPECT_TRUE(FSameStr("VarBind", slice("Varbind3")));
    EXPECT_TRUE(FSameStr("Severity", slice("severity")));
    EXPECT_TRUE(FSameStr("Severity", slice("Severity2")));
    // The text is shorter than the field name, so it cannot begin with it.
    EXPECT_FALSE(FSameStr("Severity", slice("Sever")));
    EXPECT_FALSE(FSameStr("String", sdType{nullptr, 0}));
}

TEST(ParseLogText, ExtractValueReadsTheNumberOfASection)
{
    // Base 0 makes "0x0c" 12 and "010" octal 8. "C" is a run but no decimal digit, so it gives 0,
    // not the marker for a missing number.
    const std::pair<const char*, unsigned long> cases[] = {
        {"sensortype 0x0c", 12},
        {"SensorType 12", 12},
        {"SensorType C", 0},
        {"Offset 0x0B", 11},
        {"Offset 010", 8},
        {"12", 12},
        {"SensorType", EXTRACT_NO_NUMBER},
        {"SensorType   ", EXTRACT_NO_NUMBER},
        {"EvtTrigger 0x6F junk", 0x6F},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExtractValue(slice(c.first)), c.second) << c.first;
    // A run longer than any number is cut, never copied past its buffer.
    std::string longRun = "SensorType " + std::string(5000, '7');
    EXPECT_NE(ExtractValue(sdType{longRun.data(), longRun.size()}), EXTRACT_NO_NUMBER);
}

TEST_F(ParseLogTest, ThingsCommentsValuesAndContinuations)
{
    // The words after "]" give no key line. A value keeps the blank after "=", loses those before
    // ";", and keeps backslash and line feed of a continuation as they stand.
    open("# top comment ; then a semicolon comment\n"
         "; another\n"
         "[SensorType 0x01] trailing words\n"
         "  String = Critical ; a remark  \n"
         "Empty=\n"
         "Long=first \\\n"
         "   second\n"
         "[unclosed");
    const std::vector<std::string> expected = {
        "[SensorType 0x01]", "String= Critical", "Empty=", "Long=first \\\n   second", "[unclosed]",
    };
    EXPECT_EQ(things(), expected);
}

TEST_F(ParseLogTest, KeyLineWithoutEqualsRunsToTheNextEquals)
{
    open("[S]\nnoequals\nkey=value\n");
    const std::vector<std::string> expected = {"[S]", "noequals\nkey=value"};
    EXPECT_EQ(things(), expected);
}

TEST_F(ParseLogTest, DescriptionOfARecordsBlock)
{
    open("[SensorType 0x01]\n[EvtTrigger 0x01]\n[Offset 0x00]\nString=low\n"
         "[Offset 0x02]\nString=lower\nseverity=Critical ; remark\nTrapID=1.3.6.9\nSymbolicName=qxLow\n"
         "Varbind1=ls\nVarBind3=b2\nVarbind10=b3\nVarbind=x\n"
         "[Offset 0x02]\nString=second block\n"
         "[sensortype 0x0c]\n[EvtTrigger 0x6F]\n[Offset 0x01]\nSeverity2=Warning\n");
    // 0xA2 & 0x0F is 2, which picks [Offset 0x02]. Two blocks have that offset, and the first
    // one's "lower" must win.
    EventDescType d = describe(0x01, 0x01, 0xA2);   // offset: the low nibble
    EXPECT_TRUE(d.fRecordGood);
    EXPECT_EQ(str(d.sdDesc), "lower");
    EXPECT_EQ(str(d.sdSeverity), "Critical");
    EXPECT_EQ(str(d.sdTrapId), "1.3.6.9");
    EXPECT_EQ(str(d.sdID), "qxLow");
    // The highest digit, 3, plus one: unused places count too and stay null.
    EXPECT_EQ(d.nVarBinds, 4u);
    EXPECT_EQ(str(d.rgsdVar[1]), "ls");
    EXPECT_EQ(str(d.rgsdVar[3]), "b2");
    EXPECT_EQ(str(d.rgsdVar[0]), "<null>");   // Varbind10 is no VarBind of one digit

    // The last block of the file ends at its end; format 2 0xE7 is 0x6F.
    Sel s;
    memset(&s, 0, sizeof s);
    s.eventVersion = 2;
    s.sensorType = 12;
    s.eventTrigger = 0xE7;
    s.eventData1 = 1;
    EventDescType last;
    ASSERT_EQ(GetEventDesc(parser, s, &last), 0);
    EXPECT_EQ(str(last.sdSeverity), "Warning");
    // The translation to 0x6F must not be written back into the caller's record.
    EXPECT_EQ(s.eventTrigger, 0xE7);

    EventDescType none = describe(0x02, 0x01, 0x00);
    EXPECT_FALSE(none.fRecordGood);
    EXPECT_EQ(str(none.sdSeverity), "<null>");
}

TEST_F(ParseLogTest, NoFileMeansNotOpen)
{
    std::string missing = root.file("/usr/qxserver/etc/none.cfg");
    EXPECT_NE(parser.StartParse(missing.c_str()), 0);
    EXPECT_FALSE(parser.IsActive());
    // Starts as 0, so the NOT_OPEN below must come from the lookup.
    int rc = 0;
    describe(1, 1, 0, &rc);
    EXPECT_EQ(rc, ParseFileClass::NOT_OPEN);
    root.write("/usr/qxserver/etc/empty.cfg", "");
    std::string empty = root.file("/usr/qxserver/etc/empty.cfg");
    EXPECT_NE(parser.StartParse(empty.c_str()), 0);
}

TEST(ParseLogText, CopySliceCutsAndTerminates)
{
    std::string text(300, 's');
    char out[256];
    // Filled with non-zero bytes, so the terminator has to come from CopySlice.
    memset(out, 'z', sizeof out);
    CopySlice(sdType{text.data(), text.size()}, out, sizeof out);
    EXPECT_EQ(std::string(out), std::string(255, 's'));
    CopySlice(sdType{nullptr, 5}, out, sizeof out);
    EXPECT_EQ(std::string(out), "");
}

}   // namespace
