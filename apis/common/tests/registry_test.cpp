// Registry file: the exact bytes the writer leaves, what the reader makes of
// well-formed and malformed files, refused names, the backup and recovery.
#include "childproc.h"
#include "qxpaths.h"
#include "qxtest.h"
#include "registry.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>

namespace {

// The tests drive the registry mostly through SetRegData and GetRegData and compare whole files
// byte for byte, so a change in line ends, order or encoding shows up. A successful write builds a
// temporary file under a lock, keeps the old registry as the backup and swaps the new one in. Most
// tests therefore check not only the registry but also which of the backup, temporary and lock
// files remain. The last group calls the steps of CRegistry directly: open for writing, open the
// temporary file, add, then replace or discard.
const char* const kIni = kRegistryFile;
const char* const kBak = kRegistryBackup;
const char* const kTmp = kRegistryTemp;
const char* const kLock = kRegistryLock;
const char CRLF[] = "\r\n";

// Takes an explicit length so that NULs inside or at the end of a literal survive; a string built
// from the literal alone would stop at the first one.
std::string bytes(const char* data, size_t size)
{
    return std::string(data, size);
}

// Copies the value as it lies in memory, so the expected hex in the tests holds for a
// little-endian machine: 600 is 0x258 and gives 58 02 00 00.
std::string int32Bytes(int32_t value)
{
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// Passes exactly data.size() bytes, without the NUL that std::string keeps behind them. A test
// that wants the terminator handed over has to put it into data itself, as in bytes("abc\0", 4).
ErrorType set(const std::string& key, const std::string& data)
{
    return SetRegData(key.c_str(), data.data(), data.size());
}

// Returns the permission bits without the file type. When stat fails the result is 07777, which no
// test here expects, so a missing file fails the comparison.
mode_t modeOf(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return 07777;
    return st.st_mode & 07777;
}

// The umask belongs to the whole process. The destructor restores it even when a failed ASSERT
// leaves the test early, so later tests are not affected.
class UmaskScope {
public:
    // umask returns the mask it replaces, which is the one to restore later.
    explicit UmaskScope(mode_t mask) : previous(umask(mask)) {}
    ~UmaskScope() { umask(previous); }

private:
    mode_t previous;
};

// GoogleTest builds a new fixture object for each test, so every test works in a root of its own.
class RegistryTest : public ::testing::Test {
protected:
    qxtest::FixtureRoot root;

    // Bypasses the writer, so a test can start from contents the writer would not produce, and
    // without a lock or backup file being made.
    void writeIni(const std::string& contents) { root.write(kIni, contents); }
    std::string ini() const { return root.read(kIni); }
};

// ---------------------------------------------------------------------------
// Writing

TEST_F(RegistryTest, FirstWriteCreatesEmptyLineHeaderAndValue)
{
    // With this mask a file simply created as 0644 would end up as 0600. The mode check below thus
    // proves that a new registry gets 0644 whatever the caller's umask is.
    UmaskScope mask(077);
    int32_t timeout = 600;
    ASSERT_EQ(
        0u, SetRegData("System\\CurrentControlSet\\Services\\AsrDev\\Parameters=HWTimeout", &timeout, sizeof timeout));
    EXPECT_EQ("\r\n"
              "[System\\CurrentControlSet\\Services\\AsrDev\\Parameters]\r\n"
              "HWTimeout=b(4)58020000\r\n",
              ini());
    EXPECT_EQ(static_cast<mode_t>(0644), modeOf(root.path() + kIni));
    // There was no earlier registry to keep, so no backup appears. The lock file, unlike the
    // temporary one, stays after the write.
    EXPECT_FALSE(root.exists(kTmp));
    EXPECT_FALSE(root.exists(kBak));
    EXPECT_TRUE(root.exists(kLock));

    int32_t back = 0;
    EXPECT_EQ(0u, GetRegData("System\\CurrentControlSet\\Services\\AsrDev\\Parameters=HWTimeout", &back, sizeof back));
    EXPECT_EQ(600, back);
}

// data is what the caller passes, stored is what must follow "V=" in the file.
struct EncodingCase {
    const char* what;
    std::string data;
    const char* stored;
};

TEST_F(RegistryTest, ValuesAreStoredAsTextOrHex)
{
    // Text form needs printable bytes, 0x20 to 0x7E, with at most one NUL at the very end, which
    // the count leaves out: four bytes "abc\0" become c(3)abc. Anything else is written as
    // upper-case hex with the full count, so "ab\0\0" becomes b(4)61620000. An empty value is
    // b(0), while a single NUL is c(0).
    const EncodingCase cases[] = {
        {"C string with its NUL", bytes("abc\0", 4), "c(3)abc"},
        {"one letter with its NUL", bytes("r\0", 2), "c(1)r"},
        {"text without NUL", "ab", "c(2)ab"},
        {"printable edges", "~ !", "c(3)~ !"},
        {"characters of the file syntax", "a=b[c]d", "c(7)a=b[c]d"},
        {"empty value", "", "b(0)"},
        {"only a NUL", bytes("\0", 1), "c(0)"},
        {"int32 600", int32Bytes(600), "b(4)58020000"},
        {"int32 20", int32Bytes(20), "b(4)14000000"},
        {"int32 -1", int32Bytes(-1), "b(4)FFFFFFFF"},
        {"NUL inside", bytes("a\0b", 3), "b(3)610062"},
        {"two NULs at the end", bytes("ab\0\0", 4), "b(4)61620000"},
        {"DEL", "\x7f", "b(1)7F"},
        {"CR LF in text", "a\r\nb", "b(4)610D0A62"},
        {"high bytes", "\xff\x10", "b(2)FF10"},
    };
    for (const EncodingCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A root per case means that each write starts without a registry, so the file holds this
        // one section and nothing else.
        qxtest::FixtureRoot fresh;
        ASSERT_EQ(0u, set("S=V", c.data));
        EXPECT_EQ(std::string("\r\n[S]\r\nV=") + c.stored + CRLF, fresh.read(kIni));

        // Read back into a buffer with room for a terminator.
        std::vector<char> buffer(c.data.size() + 1, '\x55');
        ASSERT_EQ(0u, GetRegData("S=V", buffer.data(), static_cast<unsigned>(buffer.size())));
        std::string expected = c.data;
        // The file drops the final NUL of a text and the reader adds its own, so expected loses
        // one NUL here and gains one below. "abc\0" thus stays 4 bytes, whereas the binary
        // "ab\0\0" keeps both NULs and grows to 5.
        if (!CRegistry::DataIsBinary({c.data.data(), static_cast<unsigned>(c.data.size())}) && !expected.empty() &&
            expected.back() == '\0')
            expected.pop_back();
        expected.push_back('\0');
        EXPECT_EQ(expected, std::string(buffer.data(), expected.size()));
    }
}

TEST_F(RegistryTest, ValueAddedToAnExistingSectionGoesDirectlyUnderTheHeader)
{
    writeIni("\r\n[S]\r\nA=c(1)a\r\n\r\n[T]\r\nX=c(1)x\r\n");
    ASSERT_EQ(0u, set("S=B", bytes("b\0", 2)));
    EXPECT_EQ("\r\n[S]\r\nB=c(1)b\r\nA=c(1)a\r\n\r\n[T]\r\nX=c(1)x\r\n", ini());
    // An addition to the last section follows the same rule, and the section before it keeps its
    // bytes.
    ASSERT_EQ(0u, set("T=Y", int32Bytes(1)));
    EXPECT_EQ("\r\n[S]\r\nB=c(1)b\r\nA=c(1)a\r\n\r\n[T]\r\nY=b(4)01000000\r\nX=c(1)x\r\n", ini());
}

TEST_F(RegistryTest, NewSectionIsAppendedAfterAnEmptyLine)
{
    const std::string before = "\r\n[S]\r\nA=c(1)a\r\n";
    writeIni(before);
    // The blank line in front of the new header comes from the writer; the old contents stay as an
    // unchanged prefix.
    ASSERT_EQ(0u, set("T=B", "bb"));
    EXPECT_EQ(before + "\r\n[T]\r\nB=c(2)bb\r\n", ini());
}

TEST_F(RegistryTest, SectionNamesAreCaseSensitive)
{
    const std::string before = "\r\n[SOFTWARE\\Quenmark]\r\nVersion=c(3)1.0\r\n";
    writeIni(before);
    // The other spelling matches no section, so the write appends a second one instead of
    // replacing 1.0.
    ASSERT_EQ(0u, set("software\\quenmark=Version", bytes("2.0\0", 4)));
    EXPECT_EQ(before + "\r\n[software\\quenmark]\r\nVersion=c(3)2.0\r\n", ini());

    char buffer[16] = {};
    ASSERT_EQ(0u, GetRegData("SOFTWARE\\Quenmark=Version", buffer, sizeof buffer));
    EXPECT_STREQ("1.0", buffer);
    ASSERT_EQ(0u, GetRegData("software\\quenmark=Version", buffer, sizeof buffer));
    EXPECT_STREQ("2.0", buffer);
    // A third spelling matches neither section. Value names are compared with case as well, which
    // the next check shows.
    EXPECT_EQ(static_cast<ErrorType>(ENOENT), GetRegData("Software\\Quenmark=Version", buffer, sizeof buffer));
    EXPECT_NE(0u, GetRegData("SOFTWARE\\Quenmark=version", buffer, sizeof buffer));
}

struct ReplaceCase {
    const char* what;
    const char* key;
    std::string data;
    const char* oldValue;   // as it stands in the file, unique there
    const char* newValue;
};

TEST_F(RegistryTest, ReplacingAValueKeepsEveryOtherByte)
{
    // Odd but legal content around the values: LF-only line ends, a line
    // without "=", blank lines, a section at the end without a line end.
    const std::string before = "\r\n"
                               "[S]\r\n"
                               "A=c(1)a\r\n"
                               "V=c(5)hello\r\n"
                               "Z=b(1)00\n"
                               "\n"
                               "[T]\r\n"
                               "V=c(3)old\r\n"
                               "W=b(2)0102\r\n"
                               "\r\n"
                               "[U]\r\n"
                               "Last=c(4)tail";
    // Only the text up to the line end is exchanged. A line ending in a bare LF keeps it, and the
    // unterminated last line stays unterminated.
    const ReplaceCase cases[] = {
        {"shorter text", "S=V", bytes("hi\0", 3), "V=c(5)hello", "V=c(2)hi"},
        {"longer text", "S=V", bytes("hello world\0", 12), "V=c(5)hello", "V=c(11)hello world"},
        {"text to binary", "S=V", int32Bytes(600), "V=c(5)hello", "V=b(4)58020000"},
        {"binary to empty", "T=W", "", "W=b(2)0102", "W=b(0)"},
        {"same name, other section", "T=V", "new", "[T]\r\nV=c(3)old", "[T]\r\nV=c(3)new"},
        {"LF-only line", "S=Z", int32Bytes(7), "Z=b(1)00\n", "Z=b(4)07000000\n"},
        {"last line without line end", "U=Last", "x", "Last=c(4)tail", "Last=c(1)x"},
    };
    for (const ReplaceCase& c : cases) {
        SCOPED_TRACE(c.what);
        writeIni(before);
        ASSERT_EQ(0u, set(c.key, c.data));
        std::string expected = before;
        // Finds the first occurrence only, so oldValue has to pick out the right place by itself.
        size_t at = expected.find(c.oldValue);
        ASSERT_NE(std::string::npos, at);
        expected.replace(at, strlen(c.oldValue), c.newValue);
        EXPECT_EQ(expected, ini());
        // The file is reset to before in each round, so the backup must equal that and not the
        // result of the preceding case.
        EXPECT_EQ(before, root.read(kBak));
    }
}

// The old value ends where its line ends, whatever its count claims. If the writer relied on the
// count, c(4000000000) would carry it past W and section T, and both would be lost from the new
// file.
TEST_F(RegistryTest, ReplacingSkipsTheOldValueByItsLineNotByItsCount)
{
    struct Case {
        const char* what;
        const char* oldLine;
    } cases[] = {
        {"count larger than the line", "V=c(99999)abc"},
        {"count larger than the file", "V=c(4000000000)abc"},
        {"binary count larger than the line", "V=b(50)0102"},
        {"no count", "V=c()abc"},
        {"no head at all", "V=garbage"},
        {"nothing after =", "V="},
        {"negative count", "V=c(-5)abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeIni(std::string("\r\n[S]\r\n") + c.oldLine + "\r\nW=c(1)x\r\n\r\n[T]\r\nY=c(1)y\r\n");
        ASSERT_EQ(0u, set("S=V", bytes("new\0", 4)));
        // One expected result serves all cases: the damaged line is gone and its neighbours are
        // intact.
        EXPECT_EQ("\r\n[S]\r\nV=c(3)new\r\nW=c(1)x\r\n\r\n[T]\r\nY=c(1)y\r\n", ini());
    }
}

TEST_F(RegistryTest, BackupHoldsThePreviousFileByteForByte)
{
    ASSERT_EQ(0u, set("S=A", "1"));
    std::string previous = ini();
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        // Even rounds write T=B and odd rounds S=A. Round 0 appends section T and the later ones
        // replace values, so the backup is checked for both kinds of rewrite. The stored number
        // differs each time, which the inequality below depends on.
        ASSERT_EQ(0u, set(i % 2 ? "S=A" : "T=B", std::to_string(i * 1000)));
        EXPECT_EQ(previous, root.read(kBak));
        EXPECT_NE(previous, ini());
        previous = ini();
    }
    // The backup is a file of its own, not a second name of the new registry.
    struct stat a, b;
    ASSERT_EQ(0, stat((root.path() + kIni).c_str(), &a));
    ASSERT_EQ(0, stat((root.path() + kBak).c_str(), &b));
    EXPECT_NE(a.st_ino, b.st_ino);
    // A link count of 1 also rules out a leftover third name for the new registry.
    EXPECT_EQ(1u, a.st_nlink);
    EXPECT_FALSE(root.exists(kTmp));
}

TEST_F(RegistryTest, RewriteKeepsTheRegistrysMode)
{
    writeIni("\r\n[S]\r\nA=c(1)a\r\n");
    // 0600 differs from the 0644 of a newly created registry, so the result can only come from the
    // file being replaced.
    ASSERT_EQ(0, chmod((root.path() + kIni).c_str(), 0600));
    ASSERT_EQ(0u, set("S=A", "b"));
    EXPECT_EQ(static_cast<mode_t>(0600), modeOf(root.path() + kIni));
}

TEST_F(RegistryTest, FileWithoutFinalLineEndGetsOneBeforeAnAddition)
{
    writeIni("\r\n[S]\r\nA=c(1)a");
    // Two line ends are needed here: one finishes the line of A, the other is the blank line
    // before the new header.
    ASSERT_EQ(0u, set("T=B", "b"));
    EXPECT_EQ("\r\n[S]\r\nA=c(1)a\r\n\r\n[T]\r\nB=c(1)b\r\n", ini());

    writeIni("\r\n[S]");
    // The header itself is the unterminated line this time. Without the added line end the value
    // would be glued to it as "[S]B=c(1)b" and could not be found again.
    ASSERT_EQ(0u, set("S=B", "b"));
    EXPECT_EQ("\r\n[S]\r\nB=c(1)b\r\n", ini());
}

TEST_F(RegistryTest, EmptyValueNameRoundTrips)
{
    // A key without "=" names the value with the empty name, stored as a line that begins with
    // "=". The keys "S" and "S=" reach the same value.
    ASSERT_EQ(0u, set("S", bytes("x\0", 2)));
    EXPECT_EQ("\r\n[S]\r\n=c(1)x\r\n", ini());
    char buffer[8] = {};
    ASSERT_EQ(0u, GetRegData("S", buffer, sizeof buffer));
    EXPECT_STREQ("x", buffer);
    ASSERT_EQ(0u, GetRegData("S=", buffer, sizeof buffer));
    EXPECT_STREQ("x", buffer);
}

// ---------------------------------------------------------------------------
// Refused names

TEST_F(RegistryTest, NamesThatWouldCorruptTheFileAreRefusedAndNothingIsWritten)
{
    const std::string before = "\r\n[S]\r\nA=c(1)a\r\n";
    const std::string longSection(80, 's');
    const std::string longValue(128, 'v');
    // Each name would break the file's syntax or a limit: "]" ends a header early, CR and LF start
    // a new line, a second "=" blurs where the name ends, and a leading "[" makes a value line
    // look like a header. The long names exceed the limits of 79 and 127 characters by one.
    const std::string cases[] = {
        "S]x=V",        "S\rx=V", "S\nx=V",         "=V", "", longSection + "=V", "S=a=b", "S=a\r",
        "S=a\nB=c(1)x", "S=[a",   "S=" + longValue,
    };
    for (const std::string& key : cases) {
        SCOPED_TRACE(key);
        writeIni(before);
        EXPECT_EQ(static_cast<ErrorType>(EINVAL), set(key, "data"));
        EXPECT_EQ(before, ini());
        EXPECT_FALSE(root.exists(kTmp));
        EXPECT_FALSE(root.exists(kBak));
        // Names are checked before the lock is taken, so a refused write does not even leave a
        // lock file.
        EXPECT_FALSE(root.exists(kLock));
        char buffer[8] = {};
        // The reader applies the same check, so a bad name gives EINVAL and not the ENOENT of an
        // absent key.
        EXPECT_EQ(static_cast<ErrorType>(EINVAL), GetRegData(key.c_str(), buffer, sizeof buffer));
    }
    // Nothing is created when there was no registry.
    unlink((root.path() + kIni).c_str());
    EXPECT_EQ(static_cast<ErrorType>(EINVAL), set("S]=V", "x"));
    EXPECT_FALSE(root.exists(kIni));

    EXPECT_EQ(static_cast<ErrorType>(EINVAL), SetRegData(nullptr, "x", 1));
    // A null data pointer is refused here because the size says there is one byte to read.
    EXPECT_EQ(static_cast<ErrorType>(EINVAL), SetRegData("S=V", nullptr, 1));
    EXPECT_FALSE(root.exists(kIni));
}

TEST_F(RegistryTest, NamesAtTheirLongestAreAccepted)
{
    // One more character in either name is refused, as the test of refused names shows with 80 and
    // 128.
    const std::string section(79, 's');
    const std::string value(127, 'v');
    ASSERT_EQ(0u, set(section + "=" + value, "ok"));
    EXPECT_EQ("\r\n[" + section + "]\r\n" + value + "=c(2)ok\r\n", ini());
    char buffer[8] = {};
    ASSERT_EQ(0u, GetRegData((section + "=" + value).c_str(), buffer, sizeof buffer));
    EXPECT_STREQ("ok", buffer);
}

TEST(RegistryNames, ChecksCoverBytesThatAPlainCStringCannotCarry)
{
    // A key passed as a C string ends at its first NUL, so these names can reach the checks only
    // as std::string.
    EXPECT_FALSE(CRegistry::ValidSectionName(std::string("a\0b", 3)));
    EXPECT_FALSE(CRegistry::ValidValueName(std::string("a\0b", 3)));
    EXPECT_TRUE(CRegistry::ValidSectionName("SOFTWARE\\Quenmark\\Porlavix"));
    EXPECT_TRUE(CRegistry::ValidValueName(""));
    // Brackets are allowed after the first character; a value name that begins with "[" is
    // refused.
    EXPECT_TRUE(CRegistry::ValidValueName("a[b]"));

    qxtest::FixtureRoot root;
    CRegistry registry(nullptr);
    // The registry is opened for writing and the temporary file exists before the adds, so the
    // EINVAL below comes from the names and not from a skipped step.
    ASSERT_EQ(0u, registry.Open(CRegistry::ACCESS_WRITE));
    ASSERT_EQ(0u, registry.OpenTemp());
    CRegistry::_sdType_ sd = {"x", 1};
    EXPECT_EQ(static_cast<ErrorType>(EINVAL), registry.AddKeyValue(std::string("a\0b", 3), "V", sd));
    EXPECT_EQ(static_cast<ErrorType>(EINVAL), registry.AddKeyValue("S", std::string("V\0", 2), sd));
    EXPECT_EQ(static_cast<ErrorType>(EINVAL), registry.AddValue(0, "a=b", sd));
    // Drops the temporary file in place of ReplaceRegistry, so nothing of this attempt becomes the
    // registry.
    registry.DiscardTemp();
}

// ---------------------------------------------------------------------------
// Reading

struct ReadCase {
    const char* what;
    const char* stored;   // the value line after "V="
    unsigned int size;    // the buffer size passed
    ErrorType result;
    std::string expected;   // the buffer's first bytes; the rest stays untouched
};

TEST_F(RegistryTest, ReadingFillsAndTerminatesTheBufferAsTheTypeSays)
{
    // An unusable head or count gives ENODATA and leaves the buffer as it was. The count must
    // consist of digits and fit the rest of the line. Leading zeros are accepted in 0003, but 20
    // digits are refused even though they amount to 3.
    const ErrorType malformed = ENODATA;
    // Text copies at most size - 1 bytes and then a NUL, so c(3)abc gives "ab" in three bytes.
    // Binary copies up to size bytes and adds a NUL only if room is left: b(4) writes 4 bytes into
    // 4, but 5 into 8. Hex digits must be upper case, since others count as 0: in "fF" the f gives
    // 0 and the F 15, hence 0x0F.
    const ReadCase cases[] = {
        {"text into a large buffer", "c(3)abc", 16, 0, bytes("abc\0", 4)},
        {"text into exactly its size + 1", "c(3)abc", 4, 0, bytes("abc\0", 4)},
        {"text into its own size is cut to stay terminated", "c(3)abc", 3, 0, bytes("ab\0", 3)},
        {"text into one byte", "c(3)abc", 1, 0, bytes("\0", 1)},
        {"text into no buffer", "c(3)abc", 0, 0, ""},
        {"empty text", "c(0)", 4, 0, bytes("\0", 1)},
        {"other type byte is raw text", "x(3)abc", 16, 0, bytes("abc\0", 4)},
        {"text followed by more bytes", "c(3)abcdef", 16, 0, bytes("abc\0", 4)},
        {"int32 into 4 bytes, no terminator", "b(4)58020000", 4, 0, bytes("\x58\x02\0\0", 4)},
        {"int32 into 8 bytes", "b(4)58020000", 8, 0, bytes("\x58\x02\0\0\0", 5)},
        {"binary cut to the buffer", "b(4)58020000", 2, 0, bytes("\x58\x02", 2)},
        {"lower-case hex reads as 0", "b(1)ff", 4, 0, bytes("\0\0", 2)},
        {"mixed-case hex", "b(1)fF", 1, 0, bytes("\x0f", 1)},
        {"empty binary", "b(0)", 4, 0, bytes("\0", 1)},
        {"no (", "c3)abc", 16, malformed, ""},
        {"no )", "c(3abc", 16, malformed, ""},
        {"no digits", "c()abc", 16, malformed, ""},
        {"sign", "c(-1)abc", 16, malformed, ""},
        {"plus sign", "c(+3)abc", 16, malformed, ""},
        {"blank in count", "c( 3)abc", 16, malformed, ""},
        {"nothing after =", "", 16, malformed, ""},
        {"type byte only", "c", 16, malformed, ""},
        {"count longer than the text", "c(4)abc", 16, malformed, ""},
        {"count longer than the hex", "b(3)AABB", 16, malformed, ""},
        {"count 2^32", "c(4294967296)abc", 16, malformed, ""},
        {"19 digits, more than the line", "c(9999999999999999999)abc", 16, malformed, ""},
        {"20 digits", "c(00000000000000000003)abc", 16, malformed, ""},
        {"count beyond 2^64", "c(18446744073709551619)abc", 16, malformed, ""},
        {"leading zeros", "c(0003)abc", 16, 0, bytes("abc\0", 4)},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The line of W supplies bytes after the value, so a count of 4 for "abc" would find
        // something to copy if the reader did not stop at the line end.
        writeIni(std::string("\r\n[S]\r\nV=") + c.stored + "\r\nW=c(5)later\r\n");
        // The buffer is 8 bytes larger than the size passed, so a write past that size lands in
        // owned memory and is detected. It also gives the case with size 0 a valid pointer.
        std::vector<char> buffer(c.size + 8, '\xEE');
        EXPECT_EQ(c.result, GetRegData("S=V", buffer.data(), c.size));
        // Must stop the test on failure, because the next line reads that many bytes from the
        // buffer.
        ASSERT_LE(c.expected.size(), buffer.size());
        EXPECT_EQ(c.expected, std::string(buffer.data(), c.expected.size()));
        for (size_t i = c.expected.size(); i < buffer.size(); ++i)
            ASSERT_EQ('\xEE', buffer[i]) << "byte " << i << " was written";
    }
}

TEST_F(RegistryTest, TextWrittenWithItsNulReadsBackTerminatedEvenIntoASmallBuffer)
{
    ASSERT_EQ(0u, set("S=V", bytes("abc\0", 4)));
    char big[16];
    // Filled with a byte other than NUL, so a terminator found later was put there by the reader.
    memset(big, 'z', sizeof big);
    ASSERT_EQ(0u, GetRegData("S=V", big, sizeof big));
    EXPECT_STREQ("abc", big);
    // Three bytes hold the text but not its terminator, so the last letter gives way to the NUL.
    char small[3];
    memset(small, 'z', sizeof small);
    ASSERT_EQ(0u, GetRegData("S=V", small, sizeof small));
    EXPECT_EQ(0, memcmp(small, "ab\0", 3));
}

// text is null where the lookup must fail; the buffer is then not compared.
struct LookupCase {
    const char* what;
    const char* file;
    const char* key;
    ErrorType result;
    const char* text;   // what a successful read yields
};

TEST_F(RegistryTest, LookupFindsTheRightSectionAndValue)
{
    // A missing value gives one of two codes, depending on what follows. ENOENT is returned when
    // the section is missing or the file ends first, ENODATA when another header is reached before
    // the value.
    const ErrorType absent = ENOENT;
    const ErrorType notInSection = ENODATA;
    // Names must match in full: V is not found in "VV=", nor S in "[SS]". A header counts only
    // with its "]", and text after that is ignored. Blank lines and lines without "=" are passed
    // over without ending the section, while a value line before the first header belongs to no
    // section.
    const LookupCase cases[] = {
        {"section absent", "\r\n[S]\r\nV=c(1)x\r\n", "T=V", absent, nullptr},
        {"value absent before the next section", "\r\n[S]\r\nA=c(1)x\r\n\r\n[T]\r\nV=c(1)y\r\n", "S=V", notInSection,
         nullptr},
        {"value absent at the end", "\r\n[S]\r\nA=c(1)x\r\n", "S=V", absent, nullptr},
        {"header at the end", "\r\n[S]", "S=V", absent, nullptr},
        {"same value name in two sections", "\r\n[S]\r\nV=c(1)x\r\n\r\n[T]\r\nV=c(1)y\r\n", "T=V", 0, "y"},
        {"name that is a prefix", "\r\n[S]\r\nVV=c(1)x\r\nV=c(1)y\r\n", "S=V", 0, "y"},
        {"name that extends", "\r\n[S]\r\nV=c(1)x\r\n", "S=VV", absent, nullptr},
        {"section that is a prefix", "\r\n[SS]\r\nV=c(1)x\r\n[S]\r\nV=c(1)y\r\n", "S=V", 0, "y"},
        {"header without ]", "\r\n[S\r\nV=c(1)x\r\n", "S=V", absent, nullptr},
        {"text after the header", "\r\n[S] comment\r\nV=c(1)x\r\n", "S=V", 0, "x"},
        {"LF-only file", "\n[S]\nA=c(1)a\n\nV=c(1)x\n", "S=V", 0, "x"},
        {"blank lines inside the section", "[S]\r\n\r\n\r\nV=c(1)x\r\n", "S=V", 0, "x"},
        {"a line without = hides nothing", "[S]\r\ngarbage line\r\nV=c(1)x\r\n", "S=V", 0, "x"},
        {"value line in the first line", "V=c(1)x\r\n[S]\r\nV=c(1)y\r\n", "S=V", 0, "y"},
        {"value without line end", "[S]\r\nV=c(1)x", "S=V", 0, "x"},
        {"empty file", "", "S=V", absent, nullptr},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.what);
        writeIni(c.file);
        char buffer[16] = {};
        EXPECT_EQ(c.result, GetRegData(c.key, buffer, sizeof buffer));
        if (c.text != nullptr) {
            EXPECT_STREQ(c.text, buffer);
        }
    }
}

TEST_F(RegistryTest, MissingRegistryReadsAsAbsent)
{
    char buffer[8] = {};
    EXPECT_EQ(static_cast<ErrorType>(ENOENT), GetRegData("S=V", buffer, sizeof buffer));
    EXPECT_FALSE(root.exists(kIni));
    // Looking up a value in a missing registry leaves no lock file behind.
    EXPECT_FALSE(root.exists(kLock));
}

// ---------------------------------------------------------------------------
// Recovery and failures

TEST_F(RegistryTest, WriterWithoutRegistryStartsFromTheBackup)
{
    const std::string backup = "\r\n[S]\r\nA=c(1)a\r\n\r\n[T]\r\nX=b(1)01\r\n";
    root.write(kBak, backup);

    char buffer[8] = {};
    // With only the backup present, reading already falls back to it; no write has to restore the
    // registry first.
    ASSERT_EQ(0u, GetRegData("S=A", buffer, sizeof buffer));
    EXPECT_STREQ("a", buffer);

    // The new registry is built from the backup's contents plus B. Starting from an empty file
    // would lose A and all of section T.
    ASSERT_EQ(0u, set("S=B", "b"));
    EXPECT_EQ("\r\n[S]\r\nB=c(1)b\r\nA=c(1)a\r\n\r\n[T]\r\nX=b(1)01\r\n", ini());
    // The backup was the newest complete state and stays as it was.
    EXPECT_EQ(backup, root.read(kBak));

    const std::string previous = ini();
    // Now a registry exists again, so the usual rule applies and the backup is replaced by the
    // state before this write.
    ASSERT_EQ(0u, set("T=X", "y"));
    EXPECT_EQ(previous, root.read(kBak));
}

TEST_F(RegistryTest, WriteErrorLeavesTheRegistryAsItWas)
{
    const std::string before = "\r\n[S]\r\nA=c(1)a\r\n";
    writeIni(before);
    root.write(kBak, "old backup");
    // A file size limit below the new registry makes its writing fail.
    pid_t pid = fork();
    // Done in a child because the limit applies to the whole process, and a lowered hard limit
    // cannot be raised again without privilege.
    if (pid == 0) {
        // Exceeding the limit raises SIGXFSZ, which ends the process by default. When it is
        // ignored, the write fails with EFBIG, which the writer can report.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit;
        // before has 16 bytes, so the limit is 20. The new line, B=c(100) with its text and line
        // end, takes 110 bytes and would make the file 126 long.
        limit.rlim_cur = limit.rlim_max = before.size() + 4;
        setrlimit(RLIMIT_FSIZE, &limit);
        ErrorType err = set("S=B", std::string(100, 'x'));
        // _exit runs no destructors, so the child does not tear down the fixture root that the
        // parent still needs.
        _exit(err == EFBIG ? 0 : 1);
    }
    EXPECT_EQ(0, childproc::waitChild(pid));
    EXPECT_EQ(before, ini());
    // The old backup survives too, so a failed write must be noticed before the backup is touched.
    EXPECT_EQ("old backup", root.read(kBak));
    EXPECT_FALSE(root.exists(kTmp));
}

TEST_F(RegistryTest, BackupThatCannotBeRemovedStopsTheWrite)
{
    const std::string before = "\r\n[S]\r\nA=c(1)a\r\n";
    writeIni(before);
    // A directory cannot be unlinked like a file, not even by root, whom permission bits would not
    // stop.
    ASSERT_EQ(0, mkdir((root.path() + kBak).c_str(), 0755));
    ErrorType err = set("S=A", "b");
    // Which error it is stays open; what matters is that the caller hears of the failure and the
    // registry is not swapped without a new backup.
    EXPECT_NE(0u, err);
    EXPECT_EQ(before, ini());
    EXPECT_FALSE(root.exists(kTmp));
}

TEST_F(RegistryTest, WhateverLiesUnderTheTemporaryNameIsNeverWrittenThrough)
{
    const std::string victim = root.file("/var/qxserver/victim");
    qxtest::writeFile(victim, "precious");
    // Opening the temporary name for writing through this link would overwrite the victim.
    ASSERT_EQ(0, symlink(victim.c_str(), (root.path() + kTmp).c_str()));
    ASSERT_EQ(0u, set("S=A", "a"));
    EXPECT_EQ("precious", qxtest::readFile(victim));

    // A hard link is the same file under a second name, so refusing to follow symbolic links does
    // not help here. The name has to be removed and a new file created. The call also needs the
    // name to be free, which the write before has seen to.
    ASSERT_EQ(0, link(victim.c_str(), (root.path() + kTmp).c_str()));
    ASSERT_EQ(0u, set("S=A", "b"));
    EXPECT_EQ("precious", qxtest::readFile(victim));
    EXPECT_EQ("\r\n[S]\r\nA=c(1)b\r\n", ini());

    // A stale temporary file from a killed writer is simply replaced.
    root.write(kTmp, "half a registry");
    ASSERT_EQ(0u, set("S=A", "c"));
    EXPECT_EQ("\r\n[S]\r\nA=c(1)c\r\n", ini());
    EXPECT_FALSE(root.exists(kTmp));
}

// Takes the place of the directory sync and fails as a disk error would. EIO is 5 on Linux, the
// number expected in the log line.
int failingSync(int)
{
    errno = EIO;
    return -1;
}

TEST_F(RegistryTest, AFailedDirectorySyncAfterTheSwapIsLoggedButTheValueIsStored)
{
    qxtest::LogCapture capture;
    writeIni("\r\n[S]\r\nA=c(1)a\r\n");
    // The replacement is static state of CRegistry, shared by the whole process. It is taken out
    // again right after the one write and before any check, so no other test runs with it.
    CRegistry::SetDirectorySync(failingSync);
    ErrorType err = set("S=A", "b");
    CRegistry::SetDirectorySync(nullptr);
    // By then the new file is already in place, so an error code would tell the caller that a
    // stored value had been lost.
    EXPECT_EQ(0u, err);
    EXPECT_EQ("\r\n[S]\r\nA=c(1)b\r\n", ini());
    EXPECT_EQ("\r\n[S]\r\nA=c(1)a\r\n", root.read(kBak));
    EXPECT_FALSE(root.exists(kTmp));
    bool logged = false;
    // Priority and text must match on the same entry; the full path in the message tells the
    // administrator which file is meant.
    for (const auto& line : qxtest::LogCapture::lines())
        logged = logged || (line.first == (LOG_DAEMON | LOG_WARNING) &&
                            line.second == "registry: " + root.file(kIni) +
                                               " replaced, but its directory could not be synced (errno=5)");
    EXPECT_TRUE(logged);
}

TEST_F(RegistryTest, RefusedLockFileStopsTheWrite)
{
    // The target does not exist, so a lock file opened through the link would be created there.
    // The last check shows that this did not happen.
    const std::string elsewhere = root.file("/tmp/elsewhere");
    ASSERT_EQ(0, symlink(elsewhere.c_str(), (root.path() + kLock).c_str()));
    // ELOOP is what open reports for a symbolic link when told not to follow one.
    EXPECT_EQ(static_cast<ErrorType>(ELOOP), set("S=A", "a"));
    EXPECT_FALSE(root.exists(kIni));
    EXPECT_FALSE(root.exists("/tmp/elsewhere"));
}

// Anything any user can leave in /tmp under the lock's old name stops no
// writer; the lock itself lives where only root can write.
TEST_F(RegistryTest, WhatOthersPlantUnderTheOldLockNameStopsNoWriter)
{
    QX_REQUIRE(geteuid() == 0, "giving a file to another user needs root");
    struct Plant {
        const char* what;
        std::function<void(const std::string& path)> make;
    } plants[] = {
        {"a file of another user",
         [](const std::string& path) {
             qxtest::writeFile(path, "");
             ASSERT_EQ(0, chown(path.c_str(), 65534, 65534));
         }},
        {"a symbolic link",
         [this](const std::string& path) { ASSERT_EQ(0, symlink(root.file("/tmp/elsewhere").c_str(), path.c_str())); }},
    };
    const std::string old = root.file("/tmp/registry_SEM");
    for (const Plant& p : plants) {
        // Clears what the previous case left, since symlink fails if the name is taken.
        unlink(old.c_str());
        // A failed ASSERT inside make returns only from the lambda; the write and the checks below
        // still run.
        p.make(old);
        // The case's own description serves as the value, so the read cannot be satisfied by what
        // an earlier round stored.
        EXPECT_EQ(0u, set("S=A", p.what)) << p.what;
        char buffer[64] = {};
        EXPECT_EQ(0u, GetRegData("S=A", buffer, sizeof buffer)) << p.what;
        EXPECT_STREQ(p.what, buffer);
    }
    // The planted link pointed here, and a writer that opened the old name for creation would have
    // made this file.
    EXPECT_FALSE(root.exists("/tmp/elsewhere"));
}

TEST_F(RegistryTest, ALockFileOfAnotherUserIsRefusedAndLogged)
{
    QX_REQUIRE(geteuid() == 0, "giving a file to another user needs root");
    writeIni("\r\n[S]\r\nA=c(1)a\r\n");
    const std::string lock = root.file(kLock);
    qxtest::writeFile(lock, "");
    // The test runs as root, so this user and root are the same owner, and user 65534 is neither.
    ASSERT_EQ(0, chown(lock.c_str(), 65534, 65534));
    qxtest::LogCapture capture;
    // Without the lock there must be no write at all, so the value stays "a" and the caller gets
    // EPERM.
    EXPECT_EQ(static_cast<ErrorType>(EPERM), set("S=A", "b"));
    EXPECT_EQ("\r\n[S]\r\nA=c(1)a\r\n", ini());
    EXPECT_TRUE(
        qxtest::LogCapture::has("registry: lock file " + lock + " refused (owned neither by this user nor by root)"));
}

TEST_F(RegistryTest, TheLockDirectoryIsMadeWhenMissing)
{
    // rmdir removes only an empty directory, so this has to come before the first write creates
    // files.
    ASSERT_EQ(0, rmdir(root.file(kRegistryLockDir).c_str()));
    EXPECT_EQ(0u, set("S=A", "a"));
    struct stat st;
    ASSERT_EQ(0, stat(root.file(kRegistryLockDir).c_str(), &st));
    // Others may look into the directory but not create or rename files in it.
    EXPECT_EQ(0755u, st.st_mode & 07777);
    EXPECT_TRUE(root.exists(kLock));
}

TEST_F(RegistryTest, RootPrefixLongerThanTheOldPathLimitWorks)
{
    // Each level adds 41 characters, so six add 246 and the path exceeds 200 however short the
    // root is. Single names stay at 40, well within what file systems allow.
    std::string deep = root.path();
    for (int i = 0; i < 6; ++i)
        deep += "/" + std::string(40, static_cast<char>('a' + i));
    qxtest::makeDirs(deep + "/tmp");
    qxtest::makeDirs(deep + "/var/qxserver");
    ASSERT_GT(deep.size() + strlen(kIni), 200u);
    // Later calls must pick up the changed variable, so the prefix cannot be remembered from an
    // earlier call.
    setenv("QX_ROOT", deep.c_str(), 1);
    // Results are only collected until QX_ROOT is restored, and the checks follow after that. The
    // second write is there to produce a backup under the long path as well.
    ErrorType first = set("S=A", "a");
    ErrorType second = set("S=A", "b");
    char buffer[8] = {};
    ErrorType read = GetRegData("S=A", buffer, sizeof buffer);
    std::string contents = qxtest::readFile(deep + kIni);
    std::string backup = qxtest::readFile(deep + kBak);
    bool lockThere = access((deep + kLock).c_str(), F_OK) == 0;
    setenv("QX_ROOT", root.path().c_str(), 1);

    EXPECT_EQ(0u, first);
    EXPECT_EQ(0u, second);
    EXPECT_EQ(0u, read);
    EXPECT_STREQ("b", buffer);
    EXPECT_EQ("\r\n[S]\r\nA=c(1)b\r\n", contents);
    EXPECT_EQ("\r\n[S]\r\nA=c(1)a\r\n", backup);
    EXPECT_TRUE(lockThere);
    // Nothing may have been written under the shorter root.
    EXPECT_FALSE(root.exists(kIni));
}

// ---------------------------------------------------------------------------
// The class's own pieces

TEST(RegistryPieces, BackupNamesReplaceTheFileNamesExtension)
{
    // Only a dot in the last path component starts an extension, and only the last such dot: a.b.c
    // becomes a.b.BAK. The dot in the directory qxroot.Ab12 is left alone, and the leading dot of
    // .profile is part of the name, so the extension is appended there.
    struct Case {
        const char* path;
        const char* extension;
        const char* expected;
    } cases[] = {
        {"/var/qxserver/registry.ini", ".TMP", "/var/qxserver/registry.TMP"},
        {"/var/qxserver/registry.ini", ".BAK", "/var/qxserver/registry.BAK"},
        {"registry.ini", "_SEM", "registry_SEM"},
        {"/var/qxserver/registry", ".BAK", "/var/qxserver/registry.BAK"},
        {"/tmp/qxroot.Ab12/var/qxserver/registry", ".BAK", "/tmp/qxroot.Ab12/var/qxserver/registry.BAK"},
        {"/tmp/qxroot.Ab12/var/registry.ini", ".TMP", "/tmp/qxroot.Ab12/var/registry.TMP"},
        {"/etc/.profile", ".BAK", "/etc/.profile.BAK"},
        {"a.b.c", ".BAK", "a.b.BAK"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, CRegistry::CreateBackupName(c.path, c.extension)) << c.path;
}

TEST(RegistryPieces, PathsGoThroughTheRootPrefix)
{
    qxtest::FixtureRoot root;
    // A null path selects the default registry under the root prefix.
    CRegistry defaults(nullptr);
    EXPECT_EQ(root.path() + "/var/qxserver/registry.ini", defaults.Path());
    EXPECT_EQ(root.path() + "/var/qxserver/registry_SEM", defaults.LockName());
    // An explicit path is used as given, without the prefix. Its lock still goes under the root,
    // named after the file without its extension, so settings.dat is locked by settings_SEM.
    CRegistry other("/somewhere/else/settings.dat");
    EXPECT_EQ("/somewhere/else/settings.dat", other.Path());
    EXPECT_EQ(root.path() + "/var/qxserver/settings_SEM", other.LockName());
}

TEST(RegistryPieces, KeysSplitAtTheFirstEquals)
{
    std::string section, value;
    ASSERT_EQ(0u, CRegistry::ParseRegKey("SOFTWARE\\Quenmark\\Porlavix=Version", &section, &value));
    EXPECT_EQ("SOFTWARE\\Quenmark\\Porlavix", section);
    EXPECT_EQ("Version", value);
    // value still holds "Version" from the call before, so this also shows that a key without "="
    // clears it.
    ASSERT_EQ(0u, CRegistry::ParseRegKey("Section", &section, &value));
    EXPECT_EQ("Section", section);
    EXPECT_EQ("", value);
    EXPECT_EQ(static_cast<ErrorType>(EINVAL), CRegistry::ParseRegKey("S=a=b", &section, &value));
    EXPECT_EQ(static_cast<ErrorType>(EINVAL), CRegistry::ParseRegKey(nullptr, &section, &value));
}

TEST(RegistryPieces, HexDigits)
{
    EXPECT_STREQ("0123456789ABCDEF", CRegistry::grgbHex);
    for (unsigned int n = 0; n < 16; ++n) {
        // The names run opposite to what one may expect: DecodeNibble turns a number into its
        // digit, EncodeDigit turns a digit into its number.
        EXPECT_EQ(CRegistry::grgbHex[n], CRegistry::DecodeNibble(n));
        EXPECT_EQ(n, CRegistry::EncodeDigit(CRegistry::grgbHex[n]));
    }
    // Only the low four bits count, so a whole byte may be passed: 0x35 gives the digit 5.
    EXPECT_EQ('5', CRegistry::DecodeNibble(0x35));
    // Includes the direct neighbours of the valid ranges: "/" and ":" around the digits, "@" and
    // "G" around A to F. The result 0 is also that of a real "0", so callers cannot recognise a
    // bad digit by it.
    for (char c : {'a', 'f', 'G', 'z', ' ', '\0', '/', ':', '@'})
        EXPECT_EQ(0, CRegistry::EncodeDigit(c)) << c;
    // The first digit is the high half: 5 * 16 + 8 = 0x58. In the next line the invalid x counts
    // as 0, which leaves 0xF0.
    EXPECT_EQ(0x58, CRegistry::EncodeByte('5', '8'));
    EXPECT_EQ(0xF0, CRegistry::EncodeByte('F', 'x'));
}

TEST(RegistryPieces, StorageTypeOfAValue)
{
    // The two smallest cases differ: an empty value is binary, a single NUL is text. Only one
    // final NUL is forgiven, so two of them make the value binary.
    struct Case {
        std::string data;
        bool binary;
    } cases[] = {
        {"", true},
        {"abc", false},
        {bytes("abc\0", 4), false},
        {bytes("\0", 1), false},
        {bytes("\0\0", 2), true},
        {bytes("a\0b", 3), true},
        {"\t", true},
        {"\x7f", true},
        {"\x80", true},
    };
    for (const Case& c : cases) {
        CRegistry::_sdType_ sd = {c.data.data(), static_cast<unsigned>(c.data.size())};
        EXPECT_EQ(c.binary, CRegistry::DataIsBinary(sd)) << c.data.size();
    }
}

TEST(RegistryPieces, ReplaceRegistryCanReopenUnderTheSameLock)
{
    qxtest::FixtureRoot root;
    CRegistry registry(nullptr);
    // Opening for writing succeeds although there is no registry yet; its end is then reported as
    // 0.
    ASSERT_EQ(0u, registry.Open(CRegistry::ACCESS_WRITE));
    long eof = -1;
    ASSERT_EQ(0u, registry.LocateEOF(&eof));
    EXPECT_EQ(0, eof);
    ASSERT_EQ(0u, registry.OpenTemp());
    CRegistry::_sdType_ sd = {"x", 1};
    ASSERT_EQ(0u, registry.AddKeyValue("S", "V", sd));
    // Passing true makes the object go on with the new file, so the lookups below see the value
    // just added without a second Open.
    ASSERT_EQ(0u, registry.ReplaceRegistry(true));
    long position = 0;
    // The steps build on each other: LocateKey gives the place from which V is searched, and
    // LocateValue overwrites it with the place ReadValue needs.
    ASSERT_EQ(0u, registry.LocateKey("S", &position));
    ASSERT_EQ(0u, registry.LocateValue(position, "V", &position));
    char buffer[4] = {};
    ASSERT_EQ(0u, registry.ReadValue(position, buffer, sizeof buffer));
    EXPECT_STREQ("x", buffer);
    // The end has moved from 0 to the length of the new file, 16 bytes for the blank line, the
    // header and V=c(1)x, so the position belongs to the swapped-in file and not to the old one.
    ASSERT_EQ(0u, registry.LocateEOF(&eof));
    EXPECT_EQ(static_cast<long>(root.read(kIni).size()), eof);
    registry.Close(false);
}

}   // namespace
