/*
 * Tests the event formatter from the bottom up: key lookup in the specification file, single
 * templates, then whole event texts and trap variables. Most tests write their own small
 * specification file into a FixtureRoot and build records with makeEvent, so the expected values
 * can be traced from the tables here. The last group runs the installed specification file through
 * the same calls, first on records of the older format that are converted beforehand, then on
 * every event kind the file declares.
 */
#include "qxelfmt.h"
#include "qxpaths.h"
#include "qxtest.h"

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <syslog.h>
#include <tuple>
#include <vector>

namespace {

const char* const SPEC_PATH = kEventSpecFile;

// Builds a record already in message format 3, the form the formatter expects, with all other
// bytes zero and both texts empty. Tests of format 2 records set eventVersion back to 2 and
// convert them.
EvtStruct makeEvent(uint8_t sensorType, uint8_t trigger, uint8_t data1)
{
    EvtStruct e;
    memset(&e, 0, sizeof e);
    e.selEntry.recordType = 2;
    e.selEntry.eventVersion = 3;
    e.selEntry.sensorType = sensorType;
    e.selEntry.eventTrigger = trigger;
    e.selEntry.eventData1 = data1;
    return e;
}

std::string textOf(const CAttrValue& v)
{
    // The value is taken by its length, as an octet string need not end with a NUL; a variable
    // without a value reads as an empty text.
    if (v.getVal() == nullptr)
        return std::string();
    return std::string(static_cast<const char*>(v.getVal()), v.getLen());
}

// Looks key up for the event kind; "<missing>" when not found.
std::string readKey(uint8_t sensorType, uint8_t trigger, uint8_t data1, const char* key)
{
    char value[QXELFMT_TEXT_SIZE];
    // The odd start value makes a lookup that succeeds without setting the count fail the
    // comparison with strlen below.
    unsigned long count = 12345;
    if (QXELFMT_ReadKey(&sensorType, &trigger, &data1, key, value, &count) != 0)
        return "<missing>";
    EXPECT_EQ(count, strlen(value));
    return value;
}

// The irregular lines each serve a row of LookupTable: a longer key that contains a shorter one, a
// key name in a line without "=", a value with blanks and CR LF, a header in lower case, and a
// last line without a line feed.
const char FIXTURE[] = "[SensorType 0x01]\n"
                       "[EvtTrigger 0x01]\n"
                       "[Offset 0x07]\n"
                       "String=Temp %1 high\n"
                       "Varbind10=wrong\n"
                       "Varbind1=ls\n"
                       "A note on the TrapID without equals sign\n"
                       "[Offset 0x08]\n"
                       "String=other\n"
                       "[EvtTrigger 0x6F]\n"
                       "[Offset 0x07]\n"
                       "String=  spaced value \r\n"
                       "[sensortype 0x02]\n"
                       "[EvtTrigger 0x01]\n"
                       "[Offset 0x00]\n"
                       "String=lower case header\n"
                       "[SensorType 0x0C]\n"
                       "[EvtTrigger 0x6F]\n"
                       "[Offset 0x00]\n"
                       "String=ECC; with semicolon\n"
                       "Severity=Info";   // last block, no final line feed

class ReadKeyTest : public ::testing::Test {
protected:
    void SetUp() override { root.write(SPEC_PATH, FIXTURE); }
    qxtest::FixtureRoot root;
};

TEST_F(ReadKeyTest, LookupTable)
{
    // The first three bytes choose the block, and 0xA7 must find the same one as 0x07 because 0xA7
    // & 0x0F is 7. The two Severity rows that are missing prove that a search does not run on into
    // the last block, the only one with that key.
    struct Case {
        uint8_t sensorType, trigger, data1;
        const char* key;
        const char* want;
    } cases[] = {
        {0x01, 0x01, 0x07, "String", "Temp %1 high"},
        {0x01, 0x01, 0xA7, "String", "Temp %1 high"},   // only the low nibble is the offset
        {0x01, 0x01, 0x07, "Varbind1", "wrong"},        // substring: Varbind10 comes first
        {0x01, 0x01, 0x07, "TrapID", "<missing>"},      // the key's line has no "="
        {0x01, 0x01, 0x07, "Severity", "<missing>"},    // block ends at the next header
        {0x01, 0x01, 0x08, "String", "other"},
        {0x01, 0x01, 0x08, "Severity", "<missing>"},
        {0x01, 0x6F, 0x07, "String", "  spaced value "},       // blanks kept, CR LF dropped
        {0x01, 0x02, 0x07, "String", "<missing>"},             // trigger not in the sensor's section
        {0x02, 0x01, 0x00, "String", "<missing>"},             // headers match exactly
        {0x0C, 0x6F, 0x00, "String", "ECC; with semicolon"},   // ";" is part of the value
        {0x0C, 0x6F, 0x00, "Severity", "Info"},                // last block ends at the end of file
        {0x0C, 0x6F, 0x01, "String", "<missing>"},
    };
    // On a failure the event kind is printed in hexadecimal, as it stands in the file's headers.
    for (const Case& c : cases)
        EXPECT_EQ(readKey(c.sensorType, c.trigger, c.data1, c.key), c.want)
            << std::hex << int(c.sensorType) << "/" << int(c.trigger) << "/" << int(c.data1) << " " << c.key;
}

TEST_F(ReadKeyTest, NotFoundIsPrintedForDebugging)
{
    qxtest::DebugLogging debug;   // debug lines are kept only on request
    qxtest::LogCapture capture;
    // 0x18 selects the block of offset 8, which has only a String line and ends at the next
    // trigger header. The message is expected to show the full 0x18, not the nibble.
    EXPECT_EQ(readKey(0x01, 0x01, 0x18, "Severity"), "<missing>");
    std::string want =
        "   Couldn't find QXELFMT_ReadKey(0x1, 0x1, 0x18, Severity) in file(" + root.path() + SPEC_PATH + ")\n";
    ASSERT_FALSE(capture.lines().empty());
    EXPECT_EQ(capture.lines().back().second, want);
    EXPECT_EQ(capture.lines().back().first, LOG_DEBUG | LOG_DAEMON);
}

TEST_F(ReadKeyTest, MissingFileAndNullArguments)
{
    // These three values name a block that does hold a String key, so each null argument alone is
    // the cause of the failure. The file is removed only after those checks for the same reason.
    uint8_t st = 0x01, tr = 0x01, off = 0x07;
    char value[QXELFMT_TEXT_SIZE] = "untouched";
    unsigned long count = 0;
    EXPECT_EQ(QXELFMT_ReadKey(nullptr, &tr, &off, "String", value, &count), QXELFMT_NOT_FOUND);
    EXPECT_EQ(QXELFMT_ReadKey(&st, &tr, &off, nullptr, value, &count), QXELFMT_NOT_FOUND);
    EXPECT_EQ(QXELFMT_ReadKey(&st, &tr, &off, "String", nullptr, &count), QXELFMT_NOT_FOUND);
    unlink(root.file(SPEC_PATH).c_str());
    EXPECT_EQ(QXELFMT_ReadKey(&st, &tr, &off, "String", value, &count), QXELFMT_NOT_FOUND);
    // None of the failing calls may have written to the destination.
    EXPECT_STREQ(value, "untouched");
}

TEST_F(ReadKeyTest, NullTriggerOrOffsetOpensTheBlockAtTheHeaderAbove)
{
    // The same key stands at all three levels with a different value, so the value returned tells
    // which header opened the block.
    root.write(SPEC_PATH, "[SensorType 0x05]\n"
                          "Severity=sensor level\n"
                          "[EvtTrigger 0x03]\n"
                          "Severity=trigger level\n"
                          "[Offset 0x01]\n"
                          "Severity=offset level\n");
    uint8_t st = 0x05, tr = 0x03;
    char value[QXELFMT_TEXT_SIZE];
    unsigned long count = 0;
    // The sensor-level line comes first in the file, and the search ends at the first match. With
    // the trigger given, that line is passed over because the block is not open yet.
    ASSERT_EQ(QXELFMT_ReadKey(&st, nullptr, nullptr, "Severity", value, &count), 0);
    EXPECT_STREQ(value, "sensor level");
    ASSERT_EQ(QXELFMT_ReadKey(&st, &tr, nullptr, "Severity", value, &count), 0);
    EXPECT_STREQ(value, "trigger level");
}

TEST_F(ReadKeyTest, LongLineIsReadAsItsFirst255Characters)
{
    // Read in 255-character pieces, the tail of the long line would turn
    // into a key line of its own.
    std::string longLine = "String=" + std::string(248, 'a') + "Severity=from the tail";
    // "String=" and 248 letters make exactly 255 characters, so "Severity=" begins at the first
    // character that is dropped. The TrapID line behind it shows that reading resumes at the next
    // real line.
    root.write(SPEC_PATH, "[SensorType 0x05]\n[EvtTrigger 0x03]\n[Offset 0x01]\n" + longLine + "\nTrapID=1.2.3\n");
    EXPECT_EQ(readKey(0x05, 0x03, 0x01, "String"), std::string(248, 'a'));
    EXPECT_EQ(readKey(0x05, 0x03, 0x01, "Severity"), "<missing>");
    EXPECT_EQ(readKey(0x05, 0x03, 0x01, "TrapID"), "1.2.3");
}

// One template with the record bytes it reads and one expected text, which serves both output
// kinds: an integer variable is compared through its decimal form.
struct TokenCase {
    const char* token;
    uint8_t data2, data3;
    const char* addString;
    const char* text;   // STRING_OUTPUT
    bool integer;       // VARBIND_OUTPUT type
};

class TokenTest : public ::testing::TestWithParam<TokenCase> {
protected:
    qxtest::FixtureRoot root;
};

TEST_P(TokenTest, StringAndVarbindOutput)
{
    const TokenCase& c = GetParam();
    EvtStruct e = makeEvent(0x01, 0x01, 0x57);
    // 0x30 is the 48 that the "sn" case expects, and it is also the sensor whose description the
    // "ls" case finds as "Baseboard Temp".
    e.selEntry.sensorNumber = 0x30;
    e.selEntry.eventData2 = c.data2;
    e.selEntry.eventData3 = c.data3;
    snprintf(e.szAddString, sizeof e.szAddString, "%s", c.addString);

    // The earlier content must be gone afterwards: a token overwrites the buffer, whereas
    // QXELFMT_FormatEventToString appends to it.
    char text[QXELFMT_TEXT_SIZE] = "previous";
    QXELFMT_GetToken(STRING_OUTPUT, c.token, &e, text);
    EXPECT_STREQ(text, c.text);

    CAttrValue v;
    QXELFMT_GetToken(VARBIND_OUTPUT, c.token, &e, &v);
    // The type is checked as well as the value, since "5678" from "b2u3lx" has to be sent as text
    // although it looks like a number.
    if (c.integer) {
        EXPECT_EQ(v.asnType(), ASN_TAG_INTEGER);
        EXPECT_EQ(std::to_string(v.getInt32()), c.text);
    } else {
        EXPECT_EQ(v.asnType(), ASN_TAG_OCTET_STRING);
        EXPECT_EQ(textOf(v), c.text);
    }
}

// Three rows worth tracing: "b3u2lm1111000000000000" joins 0x78 and 0x56 to 0x7856, and the mask
// 0xF000 moves the top digit down twelve places to 7. "b3xm11110000" takes 0xC from 0xC3 and
// prints "C". "s3" on "a!b\nc!d" finds only the two fields of the first line.
INSTANTIATE_TEST_SUITE_P(
    Templates, TokenTest,
    ::testing::Values(
        TokenCase{"b3m00001111", 0x00, 0xA5, "", "5", true}, TokenCase{"b2m11110000", 0xA5, 0x00, "", "10", true},
        TokenCase{"b2", 0xA5, 0x00, "", "165", true}, TokenCase{"b2u3l", 0x56, 0x78, "", "22136", true},
        TokenCase{"b2u3lx", 0x56, 0x78, "", "5678", false}, TokenCase{"B2U3LX", 0x56, 0x78, "", "5678", false},
        TokenCase{"b3u2lm1111000000000000", 0x56, 0x78, "", "7", true},
        TokenCase{"b3xm11110000", 0x00, 0xC3, "", "C", false}, TokenCase{"b2 trailing", 0x07, 0x00, "", "7", true},
        TokenCase{"b4", 0x56, 0x78, "", "[Bad Format]", false},
        TokenCase{"b2u3", 0x56, 0x78, "", "[Bad Format]", false},
        TokenCase{"b2u4l", 0x56, 0x78, "", "[Bad Format]", false}, TokenCase{"s2", 0, 0, "a!b!c", "b", false},
        TokenCase{"s4", 0, 0, "a!b!c", "[No Data]", false}, TokenCase{"s0", 0, 0, "a!b!c", "[Bad Format]", false},
        TokenCase{"s", 0, 0, "a!b!c", "[Bad Format]", false},
        TokenCase{"s257", 0, 0, "a!b!c", "a", false},   // low eight bits of the number
        TokenCase{"s2", 0, 0, "!!a!!b!", "b", false},   // empty fields do not count
        TokenCase{"s2", 0, 0, "a!b\r\nc!d", "b", false}, TokenCase{"s3", 0, 0, "a!b\nc!d", "[No Data]", false},
        TokenCase{"s1x", 0, 0, "255!x", "FF", false}, TokenCase{"s1i", 0, 0, "007", "7", false},
        TokenCase{"s1i", 0, 0, "abc", "0", false}, TokenCase{"s1i", 0, 0, "99999999999999999999", "2147483647", false},
        TokenCase{"cr", 0, 0, "", "ConvertedThreshold", false}, TokenCase{"CT", 0, 0, "", "ConvertedThreshold", false},
        TokenCase{"ls", 0, 0, "", "[Baseboard Temp]", false}, TokenCase{"sn", 0, 0, "", "48", true},
        TokenCase{"zz", 0, 0, "", "[Bad Format]", false},   // unknown: no stall
        TokenCase{"%1", 0, 0, "", "[Bad Format]", false}),
    // A token may stand in several cases: its place in the table comes after it.
    [](const ::testing::TestParamInfo<TokenCase>& info) {
        return qxtest::caseName(info.param.token) + "_" + std::to_string(info.index);
    });

TEST(Token, LocationUnavailable)
{
    qxtest::FixtureRoot root;
    EvtStruct e = makeEvent(0x01, 0x01, 0x07);
    // No description is found for this sensor number in the fixture, unlike 0x30 in the other
    // tests.
    e.selEntry.sensorNumber = 0x3F;
    char text[QXELFMT_TEXT_SIZE];
    QXELFMT_GetToken(STRING_OUTPUT, "ls", &e, text);
    EXPECT_STREQ(text, "[No Information]");
}

TEST(Token, EmptyTokenLeavesTheOutputAlone)
{
    qxtest::FixtureRoot root;
    EvtStruct e = makeEvent(0x01, 0x01, 0x07);
    char text[QXELFMT_TEXT_SIZE] = "keep";
    QXELFMT_GetToken(STRING_OUTPUT, "", &e, text);
    EXPECT_STREQ(text, "keep");
    CAttrValue v;
    // A value set beforehand shows that neither the type nor the number of the variable is changed
    // by an empty template.
    v.setInt32(21);
    QXELFMT_GetToken(VARBIND_OUTPUT, "", &e, &v);
    EXPECT_EQ(v.asnType(), ASN_TAG_INTEGER);
    EXPECT_EQ(v.getInt32(), 21);
}

TEST(Token, BadFormatIsPrintedForDebugging)
{
    qxtest::FixtureRoot root;
    qxtest::DebugLogging debug;
    qxtest::LogCapture capture;
    EvtStruct e = makeEvent(0x01, 0x01, 0x07);
    char text[QXELFMT_TEXT_SIZE];
    QXELFMT_GetToken(STRING_OUTPUT, "b9", &e, text);
    // One line names the token on entry and one reports the bad format; the count is exact, so any
    // further debug line on this path breaks the test.
    ASSERT_EQ(capture.lines().size(), 2u);
    EXPECT_EQ(capture.lines()[0].second, "QXELFMT_GetToken Token(b9)\n");
    EXPECT_EQ(capture.lines()[1].second, "   Bad format\n");
}

// Varbind3 is present but empty and Varbind4 is absent, two cases that differ in a text: the empty
// one adds nothing, the absent one adds "[No Data]". As trap variables both become "[No Data]".
const char EXPAND_FIXTURE[] = "[SensorType 0x01]\n"
                              "[EvtTrigger 0x01]\n"
                              "[Offset 0x07]\n"
                              "Varbind1=ls\n"
                              "Varbind2=b2\n"
                              "Varbind3=\n"
                              "Varbind5=s1\n";

class ExpandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root.write(SPEC_PATH, EXPAND_FIXTURE);
        // The record must match the headers of EXPAND_FIXTURE or every lookup would miss. With it,
        // Varbind1 gives the sensor's location, Varbind2 the 86 of eventData2 and Varbind5 the
        // "/home" of the additional text.
        evt = makeEvent(0x01, 0x01, 0x07);
        evt.selEntry.sensorNumber = 0x30;
        evt.selEntry.eventData2 = 86;
        snprintf(evt.szAddString, sizeof evt.szAddString, "/home");
    }
    // Puts eventText into the record and returns the expansion. The text in before is already in
    // the buffer, which is how the append is tested.
    std::string toString(const std::string& eventText, const char* before = "")
    {
        snprintf(evt.szEventString, sizeof evt.szEventString, "%s", eventText.c_str());
        char dest[QXELFMT_TEXT_SIZE];
        snprintf(dest, sizeof dest, "%s", before);
        EXPECT_EQ(QXELFMT_FormatEventToString(&evt, dest), 0);
        return dest;
    }
    qxtest::FixtureRoot root;
    EvtStruct evt;
};

TEST_F(ExpandTest, PlaceholdersInText)
{
    // Only "%1" to "%8" are replaced. The third row has to come back unchanged, including the
    // single "%" at its end.
    struct {
        const char* text;
        const char* want;
    } cases[] = {
        {"T %1 r %2", "T [Baseboard Temp] r 86"},
        {"%12", "[Baseboard Temp]2"},
        {"%9 %0 %% %x end%", "%9 %0 %% %x end%"},
        {"%4 missing", "[No Data] missing"},
        {"[%3]", "[]"},   // empty template writes nothing
        {"on %5", "on /home"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(toString(c.text), c.want) << c.text;
    EXPECT_EQ(toString("%2 C", "pre: "), "pre: 86 C");
}

TEST_F(ExpandTest, TextIsCutToTheBuffer)
{
    // One hundred placeholders of 16 characters each ask for far more than the 255 that fit:
    // fifteen whole locations take 240, and the next one is cut after 15.
    std::string many;
    for (int i = 0; i < 100; ++i)
        many += "%1";
    snprintf(evt.szEventString, sizeof evt.szEventString, "%s", many.c_str());
    // The 64 bytes behind the promised size carry a mark, so that a write past the buffer is seen.
    std::vector<char> buffer(QXELFMT_TEXT_SIZE + 64, '#');
    // Needed because the formatter appends: a buffer full of '#' holds no terminated text and
    // would be left as it is.
    buffer[0] = '\0';
    ASSERT_EQ(QXELFMT_FormatEventToString(&evt, buffer.data()), 0);
    EXPECT_EQ(strlen(buffer.data()), static_cast<size_t>(QXELFMT_TEXT_SIZE - 1));
    EXPECT_EQ(std::string(buffer.data(), 16), "[Baseboard Temp]");
    for (size_t i = QXELFMT_TEXT_SIZE; i < buffer.size(); ++i)
        ASSERT_EQ(buffer[i], '#') << i;
}

TEST_F(ExpandTest, MissingFileGivesNoData)
{
    unlink(root.file(SPEC_PATH).c_str());
    EXPECT_EQ(toString("%1 and %2"), "[No Data] and [No Data]");
    // snprintf turns each "%%" into one "%", so the record holds "%1 and %2".
    snprintf(evt.szEventString, sizeof evt.szEventString, "%%1 and %%2");
    CAttrValue slots[QXELFMT_VARBIND_SLOTS];
    int n = 0;
    ASSERT_EQ(QXELFMT_FormatEventToVarbind(&evt, slots, &n), 0);
    // Two variables and the text. A missing file must still give typed variables, and the text
    // keeps its placeholders.
    ASSERT_EQ(n, 3);
    EXPECT_EQ(textOf(slots[0]), "[No Data]");
    EXPECT_EQ(textOf(slots[1]), "[No Data]");
    EXPECT_EQ(textOf(slots[2]), "%1 and %2");
}

// What one slot holds: "I:<n>" for an integer, the text otherwise.
std::string slotValue(const CAttrValue& v)
{
    // The "I:" keeps the number 86 apart from a text "86"; any other type shows by its number and
    // so fails the comparison.
    if (v.asnType() == ASN_TAG_INTEGER)
        return "I:" + std::to_string(v.getInt32());
    if (v.asnType() == ASN_TAG_OCTET_STRING)
        return textOf(v);
    return "<type " + std::to_string(v.asnType()) + ">";
}

TEST_F(ExpandTest, VarbindSlots)
{
    // The slots follow the placeholder's digit and not its place in the text: "%2 before %1" still
    // has Varbind1 in slot 0. In "gap %1 %5" the slots 1 to 3 are filled up, and in "twice %2 %2"
    // the repeat takes no slot of its own.
    struct {
        std::string text;
        std::vector<std::string> want;   // slots 0 .. n-1
    } cases[] = {
        {"A %1 B %2", {"[Baseboard Temp]", "I:86", "A %1 B %2"}},
        {"%2 before %1", {"[Baseboard Temp]", "I:86", "%2 before %1"}},
        {"plain", {"plain"}},
        {"%% %9 %0 end%", {"%% %9 %0 end%"}},
        {"%%1", {"%%1"}},
        {"%3 is empty", {"[No Data]", "[No Data]", "[No Data]", "%3 is empty"}},
        {"gap %1 %5", {"[Baseboard Temp]", "[No Data]", "[No Data]", "[No Data]", "/home", "gap %1 %5"}},
        {"twice %2 %2", {"[No Data]", "I:86", "twice %2 %2"}},
    };
    for (const auto& c : cases) {
        snprintf(evt.szEventString, sizeof evt.szEventString, "%s", c.text.c_str());
        CAttrValue slots[QXELFMT_VARBIND_SLOTS];
        // The start value of -1 would leave got empty if n were never set. The loop below is also
        // bounded by the array, so that a wrong n shows as a failed comparison and not as a read
        // past the slots.
        int n = -1;
        ASSERT_EQ(QXELFMT_FormatEventToVarbind(&evt, slots, &n), 0);
        std::vector<std::string> got;
        for (int i = 0; i < n && i < QXELFMT_VARBIND_SLOTS; ++i)
            got.push_back(slotValue(slots[i]));
        EXPECT_EQ(got, c.want) << c.text;
    }
}

TEST_F(ExpandTest, ManyPlaceholdersStayInsideTheNineSlots)
{
    std::string long8;
    for (int i = 0; i < 100; ++i)
        long8 += "%8 ";
    // The texts repeat placeholders more often than there are slots. The first uses all eight
    // variables and so reaches the full count of nine.
    const std::string texts[] = {
        "%1%2%3%4%5%6%7%8%1%2%3", "%1 %1 %1 %1 %1 %1 %1 %1 %1 %1 %1 %1",
        long8,   // longer than the event text holds
    };
    for (const std::string& full : texts) {
        // The trap text is cut at 255 characters, so the input is shortened to that length first
        // and can then be compared whole with the last slot.
        const std::string text = full.substr(0, 255);
        snprintf(evt.szEventString, sizeof evt.szEventString, "%s", text.c_str());
        // Slots past the nine the caller provides carry a mark that must survive.
        CAttrValue slots[QXELFMT_VARBIND_SLOTS + 4];
        for (CAttrValue& s : slots)
            s.setInt32(777);
        int n = -1;
        ASSERT_EQ(QXELFMT_FormatEventToVarbind(&evt, slots, &n), 0);
        ASSERT_GE(n, 1);
        // The text must be the last slot used, so n - 1 is at most 8 whatever the number of
        // placeholders.
        ASSERT_LE(n, QXELFMT_VARBIND_SLOTS);
        EXPECT_EQ(slotValue(slots[n - 1]), text) << text;
        for (int i = QXELFMT_VARBIND_SLOTS; i < QXELFMT_VARBIND_SLOTS + 4; ++i)
            EXPECT_EQ(slotValue(slots[i]), "I:777") << text;
        for (int i = 0; i < n; ++i)
            EXPECT_TRUE(slots[i].asnType() == ASN_TAG_INTEGER || slots[i].asnType() == ASN_TAG_OCTET_STRING);
    }
}

// The installed file, copied into the fixture tree.
class ShippedSpecTest : public ::testing::Test {
protected:
    // An empty or unreadable source stops the test here; otherwise the lookups would fail later
    // with less to go by.
    void SetUp() override
    {
        shipped = qxtest::readFile(QX_EVTSPEC_SOURCE);
        ASSERT_FALSE(shipped.empty()) << QX_EVTSPEC_SOURCE;
        root.write(SPEC_PATH, shipped);
    }
    qxtest::FixtureRoot root;
    std::string shipped;
};

TEST_F(ShippedSpecTest, CapacityWarningFromTheMonitor)
{
    // The record as the capacity monitor writes it (format 2).
    EvtStruct e = makeEvent(0xD2, 0x07, 0x21);
    // The record must pass QXEL_MapEventRecord2to3 before the first lookup, because the headers of
    // the file use the values of format 3.
    e.selEntry.eventVersion = 2;
    e.selEntry.generatorId = 0x21;
    e.selEntry.eventData2 = 90;
    e.selEntry.eventData3 = 85;
    snprintf(e.szAddString, sizeof e.szAddString, "/home");
    ASSERT_EQ(QXEL_MapEventRecord2to3(&e.selEntry), 0);

    unsigned long count = 0;
    // The String template goes straight into the record, from where both formatters read it. This
    // is the order that every user of the formatter has to keep.
    ASSERT_EQ(QXELFMT_ReadKey(&e.selEntry.sensorType, &e.selEntry.eventTrigger, &e.selEntry.eventData1, "String",
                              e.szEventString, &count),
              0);
    char text[QXELFMT_TEXT_SIZE] = "";
    QXELFMT_FormatEventToString(&e, text);
    EXPECT_STREQ(text, "Drive /home is 90 percent full, above its warning threshold of 85 percent");
    EXPECT_EQ(readKey(0xD2, 0x07, 0x21, "TrapID"), "1.3.6.1.4.1.47319.2.23.9.1082");

    CAttrValue slots[QXELFMT_VARBIND_SLOTS];
    int n = 0;
    QXELFMT_FormatEventToVarbind(&e, slots, &n);
    // Three variables and the text. The drive name comes from the additional text, and 90 and 85
    // are eventData2 and eventData3, sent as integers.
    ASSERT_EQ(n, 4);
    EXPECT_EQ(slotValue(slots[0]), "/home");
    EXPECT_EQ(slotValue(slots[1]), "I:90");
    EXPECT_EQ(slotValue(slots[2]), "I:85");
}

TEST_F(ShippedSpecTest, Format2RecordsAreFoundUnderFormat3Values)
{
    // In the two adapter rows the high nibble of data2 is the adapter and data3 the target: 0x31
    // and 0x02 stand for adapter 3, target 2. The last row has no variable part.
    struct {
        uint8_t sensorType, trigger, data1, data2, data3;
        const char* want;
    } cases[] = {
        {0xD3, 0xE7, 0xAC, 0x20, 0x05, "Drive failure on adapter 2 target 5"},
        {0xD3, 0xE8, 0x00, 0x31, 0x02, "Drive on adapter 3 target 2 predicted to fail"},
        {0xC9, 0xE7, 0x07, 0x00, 0x00, "Orderly restart requested by the management controller"},
    };
    for (const auto& c : cases) {
        EvtStruct e = makeEvent(c.sensorType, c.trigger, c.data1);
        e.selEntry.eventVersion = 2;
        e.selEntry.eventData2 = c.data2;
        e.selEntry.eventData3 = c.data3;
        // The conversion result is not checked here; a record left unconverted would show in the
        // lookup or in the text.
        QXEL_MapEventRecord2to3(&e.selEntry);
        unsigned long count = 0;
        ASSERT_EQ(QXELFMT_ReadKey(&e.selEntry.sensorType, &e.selEntry.eventTrigger, &e.selEntry.eventData1, "String",
                                  e.szEventString, &count),
                  0)
            << c.want;
        char text[QXELFMT_TEXT_SIZE] = "";
        QXELFMT_FormatEventToString(&e, text);
        EXPECT_STREQ(text, c.want);
    }
}

// Every event of the installed file can be formatted: it has a text, a
// severity and a well-formed trap id, and each placeholder of its text has
// a variable that formats cleanly.
TEST_F(ShippedSpecTest, EveryEventIsComplete)
{
    std::istringstream in(shipped);
    std::string line;
    unsigned sensorType = 0, trigger = 0;
    std::set<std::tuple<unsigned, unsigned, unsigned>> kinds;
    while (std::getline(in, line)) {
        char word[16];
        unsigned v = 0;
        char close = 0;
        // All three conversions must succeed and the character after the number must be "]"; every
        // other line, key lines included, is skipped. The width of 15 leaves room for the NUL in
        // word.
        if (sscanf(line.c_str(), "[%15[A-Za-z] 0x%2X%c", word, &v, &close) != 3 || close != ']')
            continue;
        char exact[32];
        // The header is built again from the parsed parts and compared with the line: sscanf also
        // accepts lower-case digits, a single digit or trailing characters, which QXELFMT_ReadKey
        // or this test would treat differently.
        snprintf(exact, sizeof exact, "[%s 0x%02X]", word, v);
        EXPECT_EQ(line, exact);   // the formatter matches headers exactly
        // The sensor type and the trigger stay in force for the offset headers that follow, as the
        // headers nest. Each offset completes one event kind, and a kind declared twice is a
        // failure.
        if (strcmp(word, "SensorType") == 0)
            sensorType = v;
        else if (strcmp(word, "EvtTrigger") == 0)
            trigger = v;
        else if (strcmp(word, "Offset") == 0)
            EXPECT_TRUE(kinds.insert(std::make_tuple(sensorType, trigger, v)).second) << line;
        else
            ADD_FAILURE() << line;
    }
    // Without this check a file in which no header was recognised would pass, as the loop below
    // would have nothing to do.
    ASSERT_FALSE(kinds.empty());
    for (const auto& k : kinds) {
        EvtStruct e = makeEvent(static_cast<uint8_t>(std::get<0>(k)), static_cast<uint8_t>(std::get<1>(k)),
                                static_cast<uint8_t>(std::get<2>(k)));
        // Gives the templates that read the additional text one field to find. Event data 2 and 3
        // stay zero, which is enough to see that a template is well formed.
        snprintf(e.szAddString, sizeof e.szAddString, "/var");
        std::string where = readKey(e.selEntry.sensorType, e.selEntry.eventTrigger, e.selEntry.eventData1, "String");
        SCOPED_TRACE(where);
        ASSERT_NE(where, "<missing>");
        EXPECT_NE(readKey(e.selEntry.sensorType, e.selEntry.eventTrigger, e.selEntry.eventData1, "Severity"),
                  "<missing>");
        std::string trapId = readKey(e.selEntry.sensorType, e.selEntry.eventTrigger, e.selEntry.eventData1, "TrapID");
        // The prefix is 17 characters long and has no leading dot. Together with the next two
        // checks it admits only digits and dots, with a digit at the end.
        EXPECT_EQ(trapId.compare(0, 17, "1.3.6.1.4.1.47319"), 0) << trapId;
        EXPECT_EQ(trapId.find_first_not_of("0123456789."), std::string::npos) << trapId;
        EXPECT_NE(trapId.back(), '.') << trapId;
        snprintf(e.szEventString, sizeof e.szEventString, "%s", where.c_str());
        char text[QXELFMT_TEXT_SIZE] = "";
        QXELFMT_FormatEventToString(&e, text);
        EXPECT_EQ(std::string(text).find("[No Data]"), std::string::npos) << text;
        EXPECT_EQ(std::string(text).find("[Bad Format]"), std::string::npos) << text;
        // Unknown placeholders such as "%9" are copied through unchanged, so a "%" left in the
        // result points to one. For this test to pass, the texts of the file have to write
        // "percent" as a word.
        EXPECT_EQ(std::string(text).find('%'), std::string::npos) << text;
    }
}

}   // namespace
