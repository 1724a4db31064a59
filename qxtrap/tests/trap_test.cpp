/*
 * Checks the parts that a trap is built from, without running any command: typed values, object
 * identifiers, the destination file, the time stamp, the type letters and the file lock. Most
 * tests walk a table of inputs and expected results and name the failing row. The destination
 * tests write a file below a fixture root, let the parser fill the global list notifies and read
 * the list back. That list outlives a test, so they put a stale entry in first where they need to
 * see it replaced. Log lines are caught by a capture object that must exist before the call under
 * test.
 */
#include "filelock.h"
#include "trapsend.h"
#include "trapvar.h"

#include "qxpaths.h"
#include "qxtest.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <syslog.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const char ENTERPRISE[] = ".1.3.6.1.4.1.47319.2.23";

// Gives the text that the stream operator writes, so the tests can compare values in readable
// form.
std::string render(const CAttrValue& v)
{
    std::ostringstream out;
    out << v;
    return out.str();
}

// ---------------------------------------------------------------- CAttrValue

TEST(CAttrValue, FreshValueTakesTypeFromFirstSetter)
{
    CAttrValue number;
    // Until a setter or setType is called the value has the null tag and no buffer. The first
    // setter then chooses the type: a number becomes an integer, bytes become an octet string.
    EXPECT_EQ(number.asnType(), ASN_TAG_NULL);
    EXPECT_EQ(number.getVal(), nullptr);
    number.setInt32(21);
    EXPECT_EQ(number.asnType(), ASN_TAG_INTEGER);
    EXPECT_EQ(number.aitType(), 1);
    EXPECT_EQ(number.getLen(), 4u);
    EXPECT_EQ(number.getInt32(), 21);
    EXPECT_EQ(render(number), "21");

    CAttrValue text;
    text.setStr(5, reinterpret_cast<const unsigned char*>("hello"));
    EXPECT_EQ(text.asnType(), ASN_TAG_OCTET_STRING);
    EXPECT_EQ(text.aitType(), 4);
    EXPECT_EQ(text.getLen(), 5u);
    // The length is passed along, so the check does not depend on a terminator behind the bytes.
    EXPECT_EQ(std::string(static_cast<const char*>(text.getVal()), 5), "hello");
    EXPECT_EQ(render(text), "hello");
}

TEST(CAttrValue, TypedValuesKeepTheirTag)
{
    struct Case {
        int tag;
        int kind;
        bool immediate;
    };
    // Each row gives the tag, the kind it maps to and whether the value is held as a number. The
    // unknown tag 99 is kept as it is, but gets kind 0 and is not immediate, just like the null
    // tag.
    const Case cases[] = {
        {ASN_TAG_BOOLEAN, 1, true},       {ASN_TAG_INTEGER, 1, true}, {ASN_TAG_BIT_STRING, 4, false},
        {ASN_TAG_OCTET_STRING, 4, false}, {ASN_TAG_NULL, 0, false},   {ASN_TAG_OBJECT_ID, 6, false},
        {ASN_TAG_IPADDRESS, 3, true},     {ASN_TAG_COUNTER, 1, true}, {ASN_TAG_GAUGE, 1, true},
        {ASN_TAG_TIMETICKS, 2, true},     {ASN_TAG_OPAQUE, 4, false}, {99, 0, false},
    };
    for (const Case& c : cases) {
        CAttrValue v;
        v.setType(c.tag);
        EXPECT_EQ(v.asnType(), c.tag);
        EXPECT_EQ(v.aitType(), c.kind) << c.tag;
        EXPECT_EQ(v.isImmediate(), c.immediate) << c.tag;
    }
    CAttrValue ticks;
    ticks.setType(ASN_TAG_TIMETICKS);
    // A type set beforehand stays: the number does not turn the value into a plain integer, as it
    // would with a fresh one.
    ticks.setInt32(1234);
    EXPECT_EQ(ticks.asnType(), ASN_TAG_TIMETICKS);
    EXPECT_EQ(ticks.aitType(), 2);

    CAttrValue empty;
    empty.setType(ASN_TAG_OCTET_STRING);
    // The length decides, not the pointer: zero bytes give no buffer even though the pointer is
    // valid.
    empty.setStr(0, reinterpret_cast<const unsigned char*>("x"));
    EXPECT_EQ(empty.getVal(), nullptr);

    CAttrValue ip;
    ip.setType(ASN_TAG_IPADDRESS);
    const unsigned char quad[4] = {10, 1, 2, 3};
    uint32_t addr;
    // The bytes keep their order in memory, so the first one is the first part of the printed
    // address on any machine.
    memcpy(&addr, quad, 4);
    ip.setInt32(addr);
    EXPECT_EQ(render(ip), "10.1.2.3");
}

TEST(CAttrValue, DescriptorDecidesImmediacy)
{
    const AttrInfo info = {7, 3, ASN_TAG_IPADDRESS, 4, 4, AIB_FLAG_IMMEDIATE};
    CAttrValue v;
    v.setType(&info);
    EXPECT_EQ(v.asnType(), ASN_TAG_IPADDRESS);
    EXPECT_EQ(v.aitType(), 3);
    EXPECT_TRUE(v.isImmediate());
    EXPECT_EQ(v.getLen(), 4u);   // aib_min

    // By its tag alone an integer is immediate, as the table above shows. The descriptor has no
    // immediate flag, and that overrides the tag.
    const AttrInfo bytes = {8, 4, ASN_TAG_INTEGER, 0, 0, 0};
    CAttrValue w;
    w.setType(&bytes);
    EXPECT_FALSE(w.isImmediate());
}

TEST(CAttrValue, AssigningZeroClearsAndOtherNumbersDoNot)
{
    CAttrValue text;
    text.setStr(3, reinterpret_cast<const unsigned char*>("abc"));
    // A number other than zero leaves the text and its length untouched, though the expression
    // still yields the number.
    EXPECT_EQ((text = 7), 7);
    EXPECT_EQ(text.getLen(), 3u);
    EXPECT_EQ((text = 0), 0);
    ASSERT_NE(text.getVal(), nullptr);
    // Clearing does not keep the old length: the 3 bytes become a zeroed buffer of 1024.
    EXPECT_EQ(text.getLen(), 1024u);
    const unsigned char* b = static_cast<const unsigned char*>(text.getVal());
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ(b[i], 0) << i;   // the whole buffer, not just its first byte

    CAttrValue number;
    number.setInt32(5);
    number = 0;
    EXPECT_EQ(number.getInt32(), 0);
}

TEST(CAttrValue, NullBytesGiveZeroFilledBuffer)
{
    CAttrValue v;
    // A null pointer with a length above zero asks for an empty buffer of that size, to be filled
    // later.
    v.setStr(64, nullptr);
    const unsigned char* b = static_cast<const unsigned char*>(v.getVal());
    ASSERT_NE(b, nullptr);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(b[i], 0);
}

TEST(CAttrValue, CopiesAreDeep)
{
    CAttrValue a;
    a.setStr(4, reinterpret_cast<const unsigned char*>("abcd"));
    CAttrValue b(a);
    CAttrValue c;
    // The target holds a number first, so the assignment has to replace the type as well as the
    // content.
    c.setInt32(9);
    c = a;
    EXPECT_NE(b.getVal(), a.getVal());
    EXPECT_NE(c.getVal(), a.getVal());
    // Rewriting the source shows what the pointer checks alone cannot: neither copy changes with
    // it.
    a.setStr(2, reinterpret_cast<const unsigned char*>("zz"));
    EXPECT_EQ(render(b), "abcd");
    EXPECT_EQ(render(c), "abcd");
    // Assigning a value to itself must not release the buffer before it has been copied.
    c = c;
    EXPECT_EQ(render(c), "abcd");

    CAttrValue t;
    t.setType(ASN_TAG_TIMETICKS);
    t.setInt32(77);
    CAttrValue u(t);
    EXPECT_EQ(u.asnType(), ASN_TAG_TIMETICKS);
    EXPECT_EQ(u.getInt32(), 77);
}

TEST(CAttrValue, ObjectIdValueIsReadAsWholeArcs)
{
    const unsigned long arcs[] = {1, 3, 6, 1};
    CAttrValue v;
    v.setType(ASN_TAG_OBJECT_ID);
    // One byte short of four arcs: only three whole arcs are in the buffer.
    v.setStr(static_cast<int>(sizeof arcs - 1), reinterpret_cast<const unsigned char*>(arcs));
    // With arcs of 8 bytes the buffer holds 31 bytes, and 31 / 8 gives 3. The printed form has no
    // leading dot, while the operand for snmptrap has one.
    EXPECT_EQ(render(v), "1.3.6");
}

// -------------------------------------------------------------------- CObjId

TEST(CObjId, ParsesText)
{
    struct Case {
        const char* text;
        int consumed;
        std::vector<unsigned long> arcs;
    };
    // The count covers all characters used, including leading blanks and the separator after the
    // last good arc: "1.3.x" stops at the x after 4. A leading dot is not accepted and gives
    // nothing, and a doubled dot ends the parse after "1.". An arc too large for 32 bits becomes
    // 4294967295, and the parse goes on behind it.
    const Case cases[] = {
        {"1.3.6.1", 7, {1, 3, 6, 1}},
        {"1 3 6", 5, {1, 3, 6}},
        {"1.3.x", 4, {1, 3}},
        {".1.3", 0, {}},
        {"", 0, {}},
        {"  2.5", 5, {2, 5}},
        {"1..3", 2, {1}},
        {"4294967295.1", 12, {4294967295UL, 1}},
        {"99999999999.2", 13, {4294967295UL, 2}},
    };
    for (const Case& c : cases) {
        CObjId id;
        EXPECT_EQ(id.fromStr(c.text), c.consumed) << c.text;
        std::vector<unsigned long> got(id.raw(), id.raw() + id.len());
        EXPECT_EQ(got, c.arcs) << c.text;
    }
}

TEST(CObjId, RendersIndexesAndExtends)
{
    CObjId empty;
    EXPECT_STREQ(empty.str(), "NULL");
    // An index outside the arcs gives the largest arc value instead of reading past the end. Below
    // this covers -1 and also 9, one past the last of nine arcs.
    EXPECT_EQ(empty[0], 4294967295UL);
    EXPECT_TRUE(empty == 0);

    CObjId id("1.3.6.1.4.1.47319.2.23");
    EXPECT_STREQ(id.str(), "1.3.6.1.4.1.47319.2.23");
    EXPECT_EQ(id[6], 47319UL);
    EXPECT_EQ(id[-1], 4294967295UL);
    EXPECT_EQ(id[9], 4294967295UL);
    EXPECT_FALSE(id == 0);
    // Comparing with 0 asks whether the identifier is empty. It does not look at the arcs, so
    // comparing with 1 is false here although the first arc is 1.
    EXPECT_FALSE(id == 1);

    // The plus operator leaves its operand alone and returns a longer identifier, whereas append
    // changes the object itself.
    CObjId longer = id + 13;
    EXPECT_STREQ(longer.str(), "1.3.6.1.4.1.47319.2.23.13");
    EXPECT_EQ(id.len(), 9);
    longer.append(0);
    EXPECT_STREQ(longer.str(), "1.3.6.1.4.1.47319.2.23.13.0");

    CObjId copy(longer);
    // Clearing the original, and below extending the copy, shows that each object owns its arcs.
    longer.clear();
    EXPECT_EQ(copy.len(), 11);
    CObjId assigned;
    assigned = copy;
    copy.append(5);
    EXPECT_EQ(assigned.len(), 11);
    std::ostringstream out;
    out << assigned;
    EXPECT_EQ(out.str(), "1.3.6.1.4.1.47319.2.23.13.0");
}

TEST(CObjId, RenderingAndParsingAreBounded)
{
    // Written out in full, 600 arcs of ten digits with their dots would take 600 * 11 - 1 = 6599
    // characters. The text must stop at the limit without splitting an arc.
    std::vector<unsigned long> arcs(600, 4294967295UL);
    CObjId big(arcs.data(), static_cast<int>(arcs.size()));
    std::string text = big.str();
    EXPECT_LE(text.size(), CObjId::TEXT_MAX);
    EXPECT_EQ(text.substr(0, 22), "4294967295.4294967295.");
    EXPECT_NE(text.back(), '.');   // whole arcs only

    std::string many;
    for (int i = 0; i < 700; ++i)
        many += i == 0 ? "1" : ".1";
    CObjId parsed(many.c_str());
    // Arcs beyond the maximum are dropped, and the ones before them are kept.
    EXPECT_EQ(parsed.len(), CObjId::PARSE_MAX_ARCS);
}

TEST(CObjId, ComparesAndTestsPrefixes)
{
    const CObjId base("1.3.6.1.4.1.47319.2.23");
    const CObjId below("1.3.6.1.4.1.47319.2.23.13.0");
    const CObjId empty;
    // The operator asks whether the left identifier is a prefix of the right one, so swapping the
    // sides changes the answer. An empty left side is a prefix of anything. In C++ it binds more
    // weakly than == and <, so it needs brackets when mixed with them.
    EXPECT_TRUE(base ^ below);
    EXPECT_FALSE(below ^ base);   // a longer identifier is no prefix of a shorter one
    EXPECT_TRUE(base ^ base);
    EXPECT_FALSE(base ^ empty);
    EXPECT_TRUE(empty ^ base);
    EXPECT_FALSE(CObjId("1.3.7") ^ below);

    // Arcs are compared as numbers from the left, and a prefix sorts before its extensions. As
    // text, 1.3.10 would come before 1.3.9.
    EXPECT_TRUE(CObjId("1.3.6") < CObjId("1.3.6.1"));
    EXPECT_FALSE(CObjId("1.3.6.1") < CObjId("1.3.6"));
    EXPECT_FALSE(CObjId("1.3.10") < CObjId("1.3.9"));
    EXPECT_TRUE(CObjId("1.3.9") < CObjId("1.3.10"));
    EXPECT_FALSE(base < base);
    // The first differing arc decides, however large the later ones are.
    EXPECT_TRUE(CObjId("1.4294967295") < CObjId("2"));
    EXPECT_TRUE(base == CObjId("1 3 6 1 4 1 47319 2 23"));
    EXPECT_FALSE(base == below);
}

// ------------------------------------------------------- destination file

struct DestinationCase {
    const char* name;
    std::string contents;
    // Host and community, in the order of the file.
    std::vector<std::pair<std::string, std::string>> entries;
    // Lines count from 1, with comments and blank lines included, so a logged number matches what
    // an editor shows.
    std::vector<int> errorLines;
};

TEST(TrapDestinations, ParsesFile)
{
    // Only a hash in the first column starts a comment, and words after the second are ignored. A
    // line with fewer than two words is reported, even a blank one or one holding just a carriage
    // return. The overlong line has 601 characters and must vanish as a whole: its tail may
    // neither become an entry nor shift the count. The last case, 255 + 1 + 255 = 511, is the
    // longest that is tested to fit.
    const DestinationCase cases[] = {
        {"empty", "", {}, {}},
        {"comments", "# one\n#two three\n", {}, {}},
        {"two destinations", "mgr1 public\nmgr2\tsecret extra words\n", {{"mgr1", "public"}, {"mgr2", "secret"}}, {}},
        {"one word and blank lines counted", "# c\nlonely\n\nmgr public\n   \n", {{"mgr", "public"}}, {2, 3, 5}},
        {"indented hash is no comment", "  # not comment\n", {{"#", "not"}}, {}},
        {"crlf", "mgr public\r\n\r\nother:1162 private\r\n", {{"mgr", "public"}, {"other:1162", "private"}}, {2}},
        {"last line without newline", "a b\nc d", {{"a", "b"}, {"c", "d"}}, {}},
        {"overlong line dropped whole",
         "first one\n" + std::string(300, 'h') + " " + std::string(300, 'c') + "\nlast two\n",
         {{"first", "one"}, {"last", "two"}},
         {2}},
        {"511 characters still fit",
         std::string(255, 'h') + " " + std::string(255, 'c') + "\n",
         {{std::string(255, 'h'), std::string(255, 'c')}},
         {}},
    };
    for (const DestinationCase& c : cases) {
        qxtest::FixtureRoot root;
        qxtest::LogCapture capture;
        root.write(kTrapDestinationFile, c.contents);
        // The list is global and still holds the entries of the previous case. The extra entry
        // shows that parsing replaces the content and does not add to it.
        notifies.push_back({"stale", "stale"});
        parse_trap_notification_file();
        std::vector<std::pair<std::string, std::string>> got;
        for (const NotifyEntry& e : notifies)
            got.emplace_back(e.host, e.community);
        EXPECT_EQ(got, c.entries) << c.name;
        std::vector<int> lines;
        for (const auto& l : capture.lines()) {
            int n = 0;
            // Other log lines do not match the format and are passed over.
            if (sscanf(l.second.c_str(), "Parser error in configuration file (line %d)", &n) == 1) {
                lines.push_back(n);
                EXPECT_EQ(l.first, LOG_DAEMON | LOG_WARNING);
            }
        }
        EXPECT_EQ(lines, c.errorLines) << c.name;
    }
}

TEST(TrapDestinations, MissingFileLeavesNoDestinations)
{
    qxtest::FixtureRoot root;
    qxtest::LogCapture capture;
    notifies.push_back({"stale", "stale"});
    parse_trap_notification_file();
    EXPECT_TRUE(notifies.empty());
    // The number is errno, 2 for a file that does not exist. The path is logged without the
    // fixture root in front.
    EXPECT_TRUE(qxtest::LogCapture::has("Error opening /usr/qxserver/etc/qxtraps.cfg (2)"));
}

TEST(TrapDestinations, EventVariantAnnouncesEveryRead)
{
    qxtest::FixtureRoot root;
    qxtest::LogCapture capture;
    root.write(kTrapDestinationFile, "h c\n");
    parse_trap_notification_file(TRAP_SENDER_EVENT);
    ASSERT_FALSE(capture.lines().empty());
    EXPECT_EQ(capture.lines()[0], std::make_pair(LOG_DAEMON | LOG_INFO, std::string("Parsing trap notification file")));
    // Drops the lines of the first read, which contain the very text that must be absent after the
    // second.
    capture.lines().clear();
    parse_trap_notification_file();
    EXPECT_FALSE(qxtest::LogCapture::has("Parsing trap notification file"));
}

// ---------------------------------------------------------- time and types

TEST(TrapSender, TimeStampIsUnsignedHundredthsThatWrap)
{
    struct Case {
        uint64_t ticks;
        long rate;
        uint32_t expected;
    };
    // Fractions are cut off: 1999 ticks at 1000 a second give 199. The rows with 2^62 + 7 show
    // that ticks may not simply be multiplied by 100 first, as that would overflow 64 bits; at
    // rate 100 only the low 32 bits remain, which is 7. A rate of zero or below gives 0 instead of
    // a division.
    const Case cases[] = {
        {0, 100, 0},
        {12345, 100, 12345},
        {3, 1000, 0},
        {1999, 1000, 199},
        {250, 250, 100},
        {4294967295ULL, 100, 4294967295U},
        {4294967296ULL, 100, 0},             // wraps like TimeTicks
        {3000000000ULL, 100, 3000000000U},   // above 2^31: never negative
        {(1ULL << 62) + 7, 100, 7},
        {(1ULL << 62) + 7, 1000, static_cast<uint32_t>(((1ULL << 62) + 7) / 10)},
        {500, 0, 0},
        {500, -1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ticksToHundredths(c.ticks, c.rate), c.expected) << c.ticks << "/" << c.rate;
    uint32_t a = uptime();
    usleep(30000);
    uint32_t b = uptime();
    // The pause of 30 ms is about 3 hundredths. The bounds leave room for a coarse clock and a
    // slow machine, and the unsigned difference stays right if the counter wraps in between.
    EXPECT_GE(static_cast<uint32_t>(b - a), 1u);
    EXPECT_LE(static_cast<uint32_t>(b - a), 100u);
}

TEST(TrapSender, TypeLetters)
{
    struct Case {
        int tag;
        char letter;
    };
    const Case cases[] = {
        {ASN_TAG_INTEGER, 'i'},      {ASN_TAG_SEQUENCE, 'i'},  {ASN_TAG_BIT_STRING, 's'},
        {ASN_TAG_OCTET_STRING, 's'}, {ASN_TAG_OBJECT_ID, 'o'}, {ASN_TAG_IPADDRESS, 'a'},
        {ASN_TAG_COUNTER, 'c'},      {ASN_TAG_GAUGE, 'u'},     {ASN_TAG_TIMETICKS, 't'},
    };
    qxtest::LogCapture capture;
    for (const Case& c : cases)
        EXPECT_EQ(convert_asntype_to_char(c.tag), c.letter) << c.tag;
    EXPECT_TRUE(capture.lines().empty());
    // The casts give all elements one type, without which the type of the braced list could not be
    // deduced.
    for (int tag : {int(ASN_TAG_NULL), int(ASN_TAG_BOOLEAN), int(ASN_TAG_OPAQUE), 0x99}) {
        // The zero character means that there is no letter for this type, and the sender then
        // leaves the variable out.
        EXPECT_EQ(convert_asntype_to_char(tag), '\0') << tag;
    }
    EXPECT_TRUE(qxtest::LogCapture::has("convert_asntype_to_char(): Unknown ASN.1 type"));
    // The event variant differs only in the ending of its message. This must be checked before
    // that variant is called, because the captured lines add up.
    EXPECT_FALSE(qxtest::LogCapture::has("convert_asntype_to_char(): Unknown ASN.1 type!\n"));
    EXPECT_EQ(convert_asntype_to_char(ASN_TAG_NULL, TRAP_SENDER_EVENT), '\0');
    EXPECT_TRUE(qxtest::LogCapture::has("convert_asntype_to_char(): Unknown ASN.1 type!\n"));
}

// ---------------------------------------------------------------- FileLocker

TEST(FileLocker, SecondLockerIsRefusedUntilTheFirstEnds)
{
    qxtest::FixtureRoot root;
    std::string path = root.file(kTrapDestinationLock);
    {
        // The inner block ends the life of both lockers, so the lock has to be free again behind
        // it without a call to unlock.
        FileLocker first(path);
        EXPECT_TRUE(first.lock());
        // Locking again through the object that already holds the lock succeeds.
        EXPECT_TRUE(first.lock());
        // Both objects live in one process, so a lock that belongs to the process as a whole would
        // not refuse the second.
        FileLocker second(path);
        try {
            // A lock held elsewhere is reported by an exception, not by a false result.
            second.lock();
            ADD_FAILURE() << "second lock taken";
        } catch (const Error& e) {
            EXPECT_EQ(e.getErrorMessage(), "FileLocker::lock(): unable to lock file " + path);
        }
        EXPECT_FALSE(second.isLocked());
        EXPECT_TRUE(first.unlock());
        // The failed attempt leaves the object usable: it can take the lock as soon as the first
        // has let go.
        EXPECT_TRUE(second.lock());
    }
    FileLocker third(path);
    EXPECT_TRUE(third.lock());   // the destructors released everything
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask leaves just the permission bits: the lock file may be read and written by its owner
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(FileLocker, RefusesWhatIsNoLockFileOfOurs)
{
    qxtest::FixtureRoot root;
    std::string target = root.file("/usr/qxserver/etc/target");
    root.write("/usr/qxserver/etc/target", "data");
    std::string link = root.file("/usr/qxserver/etc/link.lock");
    // The link leads to a regular file that could be opened, so the refusal is due to the link
    // itself.
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    FileLocker viaLink(link);
    EXPECT_THROW(viaLink.lock(), LockError);
    EXPECT_FALSE(viaLink.isLocked());

    FileLocker directory(root.file("/usr/qxserver/etc"));
    EXPECT_THROW(directory.lock(), LockError);

    // A lock file is created when needed, but not the directories above it. The message says open
    // instead of lock, which tells this failure from a lock that is taken.
    FileLocker nowhere(root.path() + "/missing/dir/x.lock");
    try {
        nowhere.lock();
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_EQ(e.getErrorMessage(),
                  "FileLocker::lock(): unable to open file " + root.path() + "/missing/dir/x.lock");
    }
    // The refused attempt through the link must not have emptied or changed the file behind it.
    EXPECT_EQ(qxtest::readFile(target), "data");
}

}   // namespace
