// INI profile files: byte-exact reads and writes.
#include "fileio.h"

#include "qxtest.h"

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::string_literals;

// A path as the code under test knows it. root.file() turns it into the real path below the
// temporary root, so the system's own directory is not touched.
const char* const kFile = "/usr/qxserver/etc/test.ini";

// Lists a directory without "." and "..". A directory that cannot be opened gives the empty set,
// the same as an empty one.
std::set<std::string> directoryEntries(const std::string& dir)
{
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            // The name is copied because a later readdir may overwrite the entry.
            std::string n = e->d_name;
            if (n != "." && n != "..")
                names.insert(n);
        }
        closedir(d);
    }
    return names;
}

mode_t modeOf(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return static_cast<mode_t>(-1);
    // The mask removes the file type bits, which lets the result be compared directly with values
    // such as 0644. A failed stat gives all bits set, which no masked mode can equal.
    return st.st_mode & 07777;
}

// ---- Reads -------------------------------------------------------------------

struct ReadCase {
    // One file content, one lookup and the exact result. length is the expected return value, the
    // number of characters stored without the terminator.
    const char* name;
    std::string contents;
    const char* section;
    const char* key;
    const char* def;
    // The size the reader is told, terminator included: with 4, "abcdef" is stored as "abc" and 3
    // is returned.
    int size;
    std::string expected;
    int length;
};

// The tables below copy this string when they are initialised. Objects of one source file are
// initialised in the order of their definitions, so it has to stand above them. The expected texts
// of many write cases also spell out its contents.
const std::string kBase = "[A]\nx=1\n";

// An opening quote is dropped whether or not a closing one follows, but a closing quote only as
// the last character of the line. So "q" before CR LF gives q, the quote and the CR, 3 characters.
// An empty value counts as absent and gives the default; two quotes are the way to store a real
// empty text. A lone quote leaves nothing after the strip and gives the default too.
const ReadCase readCases[] = {
    {"found", kBase, "A", "x", "d", 64, "1", 1},
    {"key absent gives the default", kBase, "A", "y", "abc", 64, "abc", 3},
    {"section absent gives the default", kBase, "B", "x", "abc", 64, "abc", 3},
    {"indented header", "  \t[A]\nx=1\n", "A", "x", "d", 64, "1", 1},
    {"header with blank and comment", "[A] ;c\nx=1\n", "A", "x", "d", 64, "1", 1},
    {"header with comment directly", "[A];c\nx=1\n", "A", "x", "d", 64, "1", 1},
    {"header with trailing blanks and CR", "[A] \t\r\nx=1\r\n", "A", "x", "d", 64, "1\r", 2},
    {"header with junk is rejected, search goes on", "[A] junk\nx=1\n[A]\nx=2\n", "A", "x", "d", 64, "2", 1},
    {"text before the header rejects it", "#[A]\nx=1\n[A]\nx=2\n", "A", "x", "d", 64, "2", 1},
    {"junk header only: absent", "[A] junk\nx=1\n", "A", "x", "d", 64, "d", 1},
    {"blank before equals sign does not match", "[A]\nkey = 1\n", "A", "key", "d", 64, "d", 1},
    {"empty value gives the default", "[A]\nkey=\n", "A", "key", "dflt", 64, "dflt", 4},
    {"empty value, empty default", "[A]\nkey=\n", "A", "key", "", 64, "", 0},
    {"two double quotes give the empty text", "[A]\nkey=\"\"\n", "A", "key", "dflt", 64, "", 0},
    {"quoted value", "[A]\nx=\"q r\"\n", "A", "x", "d", 64, "q r", 3},
    {"opening quote only", "[A]\nx=\"q\n", "A", "x", "d", 64, "q", 1},
    {"closing quote only stays", "[A]\nx=q\"\n", "A", "x", "d", 64, "q\"", 2},
    {"single quote character value", "[A]\nx=\"\n", "A", "x", "d", 64, "d", 1},
    {"CRLF keeps the CR", "[A]\r\nx=1\r\n", "A", "x", "d", 64, "1\r", 2},
    {"CRLF quoted keeps the closing quote", "[A]\r\nx=\"q\"\r\n", "A", "x", "d", 64, "q\"\r", 3},
    {"semicolon text stays in the value", "[A]\nx=1 ;c\n", "A", "x", "d", 64, "1 ;c", 4},
    {"cut to size - 1", "[A]\nx=abcdef\n", "A", "x", "d", 4, "abc", 3},
    {"quoted cut to size - 1", "[A]\nx=\"abcdef\"\n", "A", "x", "d", 4, "abc", 3},
    {"default cut to size - 1", kBase, "A", "y", "abcdef", 4, "abc", 3},
    {"size 1 holds the empty text", kBase, "A", "x", "zz", 1, "", 0},
    {"first key wins", "[A]\nx=1\nx=2\n", "A", "x", "d", 64, "1", 1},
    {"first header wins", "[A]\ny=1\n[A]\nx=3\n", "A", "x", "d", 64, "d", 1},
    {"key of another section", "[A]\n[B]\nx=1\n", "A", "x", "d", 64, "d", 1},
    {"blank lines and indentation before keys", "[A]\n\n \t\nx=0\n", "A", "x", "d", 64, "0", 1},
    {"indented key", "[A]\n   x=7\n", "A", "x", "d", 64, "7", 1},
    {"comment lines are skipped", "[A]\n;x=0\nx=1\n", "A", "x", "d", 64, "1", 1},
    {"an invalid bracket line ends the section", "[A]\n[junk\nx=1\n", "A", "x", "d", 64, "d", 1},
    {"header on the unterminated last line", "x=1\n[A]", "A", "x", "d", 64, "d", 1},
    {"value on the unterminated last line", "[A]\nx=12", "A", "x", "d", 64, "12", 2},
    {"section names are case-sensitive", "[a]\nx=1\n", "A", "x", "d", 64, "d", 1},
    {"keys are case-sensitive", "[A]\nX=1\n", "A", "x", "d", 64, "d", 1},
    {"key prefix does not match", "[A]\nxy=1\n", "A", "x", "d", 64, "d", 1},
    {"value with equals signs", "[A]\nx=a=b\n", "A", "x", "d", 64, "a=b", 3},
    {"null section", kBase, nullptr, "x", "d", 64, "d", 1},
    {"null key", kBase, "A", nullptr, "d", 64, "d", 1},
    {"null default", kBase, "A", "y", nullptr, 64, "", 0},
    {"empty file", "", "A", "x", "d", 64, "d", 1},
    {"text after a NUL is not seen", "[B]\n\0[A]\nx=1\n"s, "A", "x", "d", 64, "d", 1},
};

TEST(GetPrivateProfileString, ReadsByteExact)
{
    qxtest::FixtureRoot root;
    const std::string path = root.file(kFile);
    for (const ReadCase& c : readCases) {
        root.write(kFile, c.contents);
        // The reader is told only c.size, while the buffer has 8 more bytes. All start as '#', so
        // a write past the stated size shows up in the loop below.
        std::vector<char> buffer(static_cast<size_t>(c.size) + 8, '#');
        int n = GetPrivateProfileString(c.section, c.key, c.def, buffer.data(), c.size, path.c_str());
        EXPECT_EQ(n, c.length) << c.name;
        // Building the string from the plain pointer stops at the terminator, so a missing or
        // misplaced one also fails this comparison.
        EXPECT_EQ(std::string(buffer.data()), c.expected) << c.name;
        // Nothing is written past the buffer.
        for (size_t i = static_cast<size_t>(c.size); i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], '#') << c.name;
    }
}

TEST(GetPrivateProfileString, MissingFileReturnsZeroWithTheDefault)
{
    qxtest::FixtureRoot root;
    char buffer[16];
    // A file that cannot be read returns 0 although the default is copied. A missing key in a
    // readable file returns the length of the default instead, 3 for "abc", so a caller can tell
    // the two apart.
    EXPECT_EQ(GetPrivateProfileString("A", "x", "abc", buffer, sizeof buffer, root.file("/etc/absent.ini").c_str()), 0);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(GetPrivateProfileString("A", "x", "abc", buffer, sizeof buffer, nullptr), 0);
    EXPECT_STREQ(buffer, "abc");
    // A directory cannot be read as a file.
    EXPECT_EQ(GetPrivateProfileString("A", "x", "zz", buffer, sizeof buffer, root.path().c_str()), 0);
    EXPECT_STREQ(buffer, "zz");
}

TEST(GetPrivateProfileString, NoBufferWritesNothing)
{
    qxtest::FixtureRoot root;
    root.write(kFile, kBase);
    const std::string path = root.file(kFile);
    // The array holds no terminator, so it is checked character by character and not as a string.
    char buffer[4] = {'#', '#', '#', '#'};
    // Without room for even a terminator the function returns 0 and leaves the memory alone,
    // although the entry exists.
    EXPECT_EQ(GetPrivateProfileString("A", "x", "d", buffer, 0, path.c_str()), 0);
    EXPECT_EQ(GetPrivateProfileString("A", "x", "d", buffer, -5, path.c_str()), 0);
    EXPECT_EQ(GetPrivateProfileString("A", "x", "d", nullptr, 4, path.c_str()), 0);
    for (char c : buffer)
        EXPECT_EQ(c, '#');
}

TEST(GetPrivateProfileString, NameLimits)
{
    qxtest::FixtureRoot root;
    const std::string path = root.file(kFile);
    // The search patterns have 260 bytes: a section needs two brackets and a terminator, a key an
    // equals sign and a terminator. That leaves 257 characters for a section name and 258 for a
    // key.
    const std::string s257(257, 's'), s258(258, 's'), k258(258, 'k'), k259(259, 'k');
    // The file really contains entries under the names that are one character too long, so a
    // default in the checks below comes from the limit and not from a missing entry.
    root.write(kFile, "[" + s257 + "]\n" + k258 + "=ok\n" + k259 + "=long\n[" + s258 + "]\nx=long\n");
    char buffer[16];
    EXPECT_EQ(GetPrivateProfileString(s257.c_str(), k258.c_str(), "d", buffer, sizeof buffer, path.c_str()), 2);
    EXPECT_STREQ(buffer, "ok");
    // Beyond the 260-byte patterns: not found, nothing overflows.
    EXPECT_EQ(GetPrivateProfileString(s257.c_str(), k259.c_str(), "d", buffer, sizeof buffer, path.c_str()), 1);
    EXPECT_STREQ(buffer, "d");
    EXPECT_EQ(GetPrivateProfileString(s258.c_str(), "x", "d", buffer, sizeof buffer, path.c_str()), 1);
    EXPECT_STREQ(buffer, "d");
    // Far beyond any pattern size, to show that the length is checked before something is copied.
    const std::string huge(100000, 'h');
    EXPECT_EQ(GetPrivateProfileString(huge.c_str(), huge.c_str(), "d", buffer, sizeof buffer, path.c_str()), 1);
}

TEST(GetPrivateProfileString, LongLinesAndValues)
{
    qxtest::FixtureRoot root;
    const std::string path = root.file(kFile);
    const std::string value(100000, 'v');
    // The long comment line stands before the section, so the search has to get across it before
    // it reaches the long value.
    root.write(kFile, "; " + std::string(50000, 'c') + "\n[A]\nx=" + value + "\n");
    // One byte more than the value, for the terminator: the value just fits and is not cut.
    std::vector<char> buffer(value.size() + 1);
    EXPECT_EQ(GetPrivateProfileString("A", "x", "", buffer.data(), static_cast<int>(buffer.size()), path.c_str()),
              static_cast<int>(value.size()));
    EXPECT_EQ(std::string(buffer.data()), value);
}

// ---- GetPrivateProfileInt ----------------------------------------------------

struct IntCase {
    // One value text and the number expected for it. The default of 7 differs from all expected
    // results except where the default itself must come back.
    const char* name;
    std::string value;   // the text after "x="; "<none>" leaves the key out
    int def;
    int expected;
};

// The default applies only where no text is found. "abc" and a value of blanks are text without
// digits and give 0, while the empty value gives 7. Numbers outside the range of int stop at its
// limits. In the last row the 1 is the 24th character, so reading ends there and the result is 1,
// not 1234.
const IntCase intCases[] = {
    {"zero", "0", 7, 0},
    {"empty value gives the default", "", 7, 7},
    {"absent key gives the default", "<none>", 7, 7},
    {"digits then junk", "12abc", 7, 12},
    {"leading blanks and sign", "  -42", 7, -42},
    {"plus sign", "+5", 7, 5},
    {"no digits", "abc", 7, 0},
    {"blanks only", "   ", 7, 0},
    {"CR line end", "5\r", 7, 5},
    {"quoted", "\"9\"", 7, 9},
    {"largest int", "2147483647", 7, INT_MAX},
    {"smallest int", "-2147483648", 7, INT_MIN},
    {"too large saturates", "99999999999", 7, INT_MAX},
    {"too small saturates", "-99999999999", 7, INT_MIN},
    {"only 24 characters are read", "000000000000000000000001234", 7, 1},
};

TEST(GetPrivateProfileInt, StrtolSemantics)
{
    qxtest::FixtureRoot root;
    const std::string path = root.file(kFile);
    for (const IntCase& c : intCases) {
        root.write(kFile, c.value == "<none>" ? std::string("[A]\n") : "[A]\nx=" + c.value + "\n");
        EXPECT_EQ(GetPrivateProfileInt("A", "x", c.def, path.c_str()), c.expected) << c.name;
    }
    // The default survives a missing file as well, even though the string reader returns 0 in that
    // case.
    EXPECT_EQ(GetPrivateProfileInt("A", "x", -3, root.file("/etc/absent.ini").c_str()), -3);
}

// ---- Writes ------------------------------------------------------------------

struct WriteCase {
    const char* name;
    bool exists;
    std::string before;
    const char* section;
    const char* key;
    const char* value;
    int result;
    std::string after;                // ignored when result is 0: the file stays as before
    const char* readBack = nullptr;   // what the reader then gives, when not the value
};

const WriteCase writeCases[] = {
    {"replace in place", true, kBase, "A", "x", "2", 1, "[A]\nx=2\n"},
    {"replace keeps every other byte", true, "; head\r\n[A] ;c\r\n  x=1 ;old\r\ny=3\r\n\r\n[B]\r\nx=9\r\n", "A", "x",
     "22", 1, "; head\r\n[A] ;c\r\n  x=22\r\ny=3\r\n\r\n[B]\r\nx=9\r\n", "22\r"},
    {"replace with a shorter value", true, "[A]\nx=12345\ny=1\n", "A", "x", "9", 1, "[A]\nx=9\ny=1\n"},
    {"replace a quoted value", true, "[A]\nx=\"a b\"\n", "A", "x", "c", 1, "[A]\nx=c\n"},
    {"replace with an empty value", true, kBase, "A", "x", "", 1, "[A]\nx=\n"},
    {"replace the first of two keys", true, "[A]\nx=1\nx=2\n", "A", "x", "9", 1, "[A]\nx=9\nx=2\n"},
    {"replace in the second section", true, "[A]\nx=1\n[B]\nx=2\n", "B", "x", "9", 1, "[A]\nx=1\n[B]\nx=9\n"},
    {"replace on the unterminated last line", true, "[A]\nx=1", "A", "x", "2", 1, "[A]\nx=2"},
    {"replace up to the first CR", true, "[A]\nx=a\rb\n", "A", "x", "2", 1, "[A]\nx=2\rb\n", "2\rb"},
    {"insert at the end of the section", true, kBase, "A", "y", "5", 1, "[A]\nx=1\ny=5\n"},
    {"insert into an empty section", true, "[A]\n", "A", "y", "5", 1, "[A]\ny=5\n"},
    {"insert before the next section", true, "[A]\nx=1\n\n[B]\nz=3\n", "A", "y", "5", 1, "[A]\nx=1\n\ny=5\n[B]\nz=3\n"},
    {"insert before an indented next header", true, "[A]\nx=1\n  [B]\n", "A", "y", "5", 1, "[A]\nx=1\n  y=5\n[B]\n"},
    {"insert before an invalid bracket line", true, "[A]\nx=1\n[junk\n", "A", "y", "5", 1, "[A]\nx=1\ny=5\n[junk\n"},
    {"insert into a CRLF section", true, "[A]\r\nx=1\r\n", "A", "y", "5", 1, "[A]\r\nx=1\r\ny=5\n"},
    {"insert when the section's last line is unterminated", true, "[A]\nx=1", "A", "y", "5", 1, "[A]\nx=1\ny=5\n"},
    {"insert after an unterminated CR line", true, "[A]\r\nx=1\r", "A", "y", "5", 1, "[A]\r\nx=1\r\ny=5\n"},
    {"insert after an unterminated blank line", true, "[A]\nx=1\n  ", "A", "y", "5", 1, "[A]\nx=1\n  \ny=5\n"},
    {"insert under a header on the unterminated last line", true, "x=0\n[A]", "A", "y", "5", 1, "x=0\n[A]\ny=5\n"},
    {"append a new section", true, kBase, "C", "y", "5", 1, "[A]\nx=1\n[C]\ny=5\n"},
    {"append a new section after a missing final LF", true, "[A]\nx=1", "C", "y", "5", 1, "[A]\nx=1\n[C]\ny=5\n"},
    {"append next to a junk header", true, "[A] junk\nx=1\n", "A", "x", "2", 1, "[A] junk\nx=1\n[A]\nx=2\n"},
    {"empty existing file", true, "", "A", "x", "1", 1, "[A]\nx=1\n"},
    {"missing file is created", false, "", "A", "x", "1", 1, "[A]\nx=1\n"},
    {"value with equals, semicolon and quotes", true, "", "A", "x", "a=b ;\"c\"", 1, "[A]\nx=a=b ;\"c\"\n"},
    // After a stray NUL byte nothing reads: what is written goes before it.
    {"new section before a stray NUL", true, "[A]\nx=1\n\0[C]\ny=1\n"s, "C", "y", "5", 1,
     "[A]\nx=1\n[C]\ny=5\n\0[C]\ny=1\n"s},
    {"new section after text ending in a NUL", true, "[A]\nx=1\0"s, "C", "y", "5", 1, "[A]\nx=1\n[C]\ny=5\n\0"s},
    {"new section in a file starting with a NUL", true, "\0[A]\nx=1\n"s, "A", "x", "2", 1, "[A]\nx=2\n\0[A]\nx=1\n"s},
    {"insert before a stray NUL", true, "[A]\nx=1\n\0y=1\n"s, "A", "y", "5", 1, "[A]\nx=1\ny=5\n\0y=1\n"s},
    {"replace before a stray NUL", true, "[A]\nx=1\0\n"s, "A", "x", "22", 1, "[A]\nx=22\0\n"s},
    // Refused: nothing written, the file (or its absence) stays.
    {"null section", true, kBase, nullptr, "x", "1", 0, ""},
    {"null key", true, kBase, "A", nullptr, "1", 0, ""},
    {"null value", true, kBase, "A", "x", nullptr, 0, ""},
    {"section with LF", true, kBase, "A\nx=9", "x", "1", 0, ""},
    {"section with CR", true, kBase, "A\r", "x", "1", 0, ""},
    {"section starting a section", true, kBase, "[A", "x", "1", 0, ""},
    {"section with a closing bracket", true, kBase, "A];x", "y", "9", 0, ""},
    {"section ending in a closing bracket", false, "", "A]", "y", "9", 0, ""},
    {"key with LF", true, kBase, "A", "x\n[B]", "1", 0, ""},
    {"key with CR", true, kBase, "A", "x\r", "1", 0, ""},
    {"key with equals sign", true, kBase, "A", "x=1", "1", 0, ""},
    {"key starting a section", true, kBase, "A", "[x", "1", 0, ""},
    {"value with LF", true, kBase, "A", "x", "1\n[B]\ny=2", 0, ""},
    {"value with CR", true, kBase, "A", "x", "1\r", 0, ""},
    {"value starting a section", true, kBase, "A", "x", "[B]", 0, ""},
    {"refused on a missing file", false, "", "A", "x", "1\n", 0, ""},
};

TEST(WritePrivateProfileString, WritesByteExact)
{
    for (const WriteCase& c : writeCases) {
        // Each case gets its own root, so a file said to be missing really is, and the directory
        // listing at the end shows only what this case left.
        qxtest::FixtureRoot root;
        const std::string path = root.file(kFile);
        if (c.exists)
            root.write(kFile, c.before);
        // The null and malformed rows go through the same call and must return 0.
        EXPECT_EQ(WritePrivateProfileString(c.section, c.key, c.value, path.c_str()), c.result) << c.name;
        if (c.result == 1) {
            EXPECT_EQ(root.read(kFile), c.after) << c.name;
            // The entry written reads back.
            char buffer[64];
            GetPrivateProfileString(c.section, c.key, "<default>", buffer, sizeof buffer, path.c_str());
            // An empty value reads back as the default, because the reader treats it as absent.
            // readBack covers the rows where a CR after the value is read along with it.
            const char* expected = c.readBack != nullptr ? c.readBack : *c.value == '\0' ? "<default>" : c.value;
            EXPECT_EQ(std::string(buffer), expected) << c.name;
        } else {
            // A refused write must not create the file either, so its existence is compared and
            // not only its text.
            EXPECT_EQ(root.exists(kFile), c.exists) << c.name;
            if (c.exists) {
                EXPECT_EQ(root.read(kFile), c.before) << c.name;
            }
        }
        // No temporary file is left behind.
        EXPECT_EQ(directoryEntries(root.path() + "/usr/qxserver/etc"),
                  c.exists || c.result == 1 ? std::set<std::string>{"test.ini"} : std::set<std::string>{})
            << c.name;
    }
}

TEST(WritePrivateProfileString, SuccessiveWritesBuildAFile)
{
    qxtest::FixtureRoot root;
    const std::string path = root.file(kFile);
    ASSERT_EQ(WritePrivateProfileString("A", "x", "1", path.c_str()), 1);
    ASSERT_EQ(WritePrivateProfileString("B", "y", "2", path.c_str()), 1);
    ASSERT_EQ(WritePrivateProfileString("A", "z", "3", path.c_str()), 1);
    ASSERT_EQ(WritePrivateProfileString("A", "x", "10", path.c_str()), 1);
    ASSERT_EQ(WritePrivateProfileString("B", "y", "", path.c_str()), 1);
    // z went to the end of section A, which is right before [B] and not at the end of the file; x
    // and y kept their places when their values changed.
    EXPECT_EQ(root.read(kFile), "[A]\nx=10\nz=3\n[B]\ny=\n");
    EXPECT_EQ(GetPrivateProfileInt("A", "x", 0, path.c_str()), 10);
    // The key y is present but empty, so the default comes back.
    EXPECT_EQ(GetPrivateProfileInt("B", "y", -1, path.c_str()), -1);
}

TEST(WritePrivateProfileString, NameLimits)
{
    qxtest::FixtureRoot root;
    const std::string path = root.file(kFile);
    // The limits are those of the reader, 257 and 258 characters. An entry with a longer name
    // could be written but never found again, so the writer refuses it.
    const std::string s257(257, 's'), s258(258, 's'), k258(258, 'k'), k259(259, 'k');
    ASSERT_EQ(WritePrivateProfileString(s257.c_str(), k258.c_str(), "v", path.c_str()), 1);
    // The first write creates the file, and this text is the base for the later comparisons: the
    // two refused writes must leave it as it is.
    const std::string written = "[" + s257 + "]\n" + k258 + "=v\n";
    EXPECT_EQ(root.read(kFile), written);
    char buffer[8];
    EXPECT_EQ(GetPrivateProfileString(s257.c_str(), k258.c_str(), "d", buffer, sizeof buffer, path.c_str()), 1);
    EXPECT_STREQ(buffer, "v");

    EXPECT_EQ(WritePrivateProfileString(s258.c_str(), "x", "v", path.c_str()), 0);
    EXPECT_EQ(WritePrivateProfileString(s257.c_str(), k259.c_str(), "v", path.c_str()), 0);
    EXPECT_EQ(root.read(kFile), written);
    // Values have no length limit.
    const std::string longValue(10000, 'v');
    EXPECT_EQ(WritePrivateProfileString("L", "x", longValue.c_str(), path.c_str()), 1);
    EXPECT_EQ(root.read(kFile), written + "[L]\nx=" + longValue + "\n");
}

TEST(WritePrivateProfileString, NewFileIs0644AndAnOldModeIsKept)
{
    qxtest::FixtureRoot root;
    const std::string path = root.file(kFile);
    mode_t oldMask = umask(077);   // the new file's mode does not depend on the mask
    EXPECT_EQ(WritePrivateProfileString("A", "x", "1", path.c_str()), 1);
    // The mask belongs to the whole process, so it is put back before the checks and does not
    // reach other tests.
    umask(oldMask);
    // Under the mask 077 an ordinary creation would give 0600, so 0644 proves that the mode was
    // set explicitly.
    EXPECT_EQ(modeOf(path), 0644u);

    // 0600 and 0640 both differ from the mode of a new file. A rewrite makes a new file, so the
    // old mode survives only if it is carried over; both a replacement and an insertion are tried.
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    EXPECT_EQ(WritePrivateProfileString("A", "x", "2", path.c_str()), 1);
    EXPECT_EQ(modeOf(path), 0600u);
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    EXPECT_EQ(WritePrivateProfileString("A", "y", "3", path.c_str()), 1);
    EXPECT_EQ(modeOf(path), 0640u);
    EXPECT_EQ(root.read(kFile), "[A]\nx=2\ny=3\n");
}

TEST(WritePrivateProfileString, RewriteReplacesTheFileThroughRename)
{
    qxtest::FixtureRoot root;
    const std::string path = root.file(kFile);
    root.write(kFile, kBase);
    struct stat before, after;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    // A reader that opened the old file keeps seeing the old text.
    FILE* reader = fopen(path.c_str(), "rb");
    // The open handle also keeps the old inode in use, so its number cannot be given to the new
    // file and the comparison of the two inode numbers is reliable.
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(WritePrivateProfileString("A", "x", "2", path.c_str()), 1);
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);
    // Zero-filled and read with one byte less than its size, so the text is terminated. The 8
    // bytes of kBase fit easily.
    char old[16] = {0};
    EXPECT_EQ(fread(old, 1, sizeof old - 1, reader), kBase.size());
    fclose(reader);
    EXPECT_EQ(std::string(old), kBase);
    EXPECT_EQ(root.read(kFile), "[A]\nx=2\n");
}

TEST(WritePrivateProfileString, SymlinkIsKeptAndItsTargetRewritten)
{
    qxtest::FixtureRoot root;
    const std::string target = root.file("/usr/qxserver/etc/real.ini");
    const std::string link = root.file(kFile);
    root.write("/usr/qxserver/etc/real.ini", kBase);
    // The link is relative and is resolved from its own directory, where real.ini lies.
    ASSERT_EQ(symlink("real.ini", link.c_str()), 0);
    EXPECT_EQ(WritePrivateProfileString("A", "x", "2", link.c_str()), 1);
    struct stat st;
    // lstat examines the link itself. A rename onto the path of the link would have left a regular
    // file here.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(root.read("/usr/qxserver/etc/real.ini"), "[A]\nx=2\n");
}

TEST(WritePrivateProfileString, OpenErrorsOtherThanMissingReturnZero)
{
    qxtest::FixtureRoot root;
    // The path is a directory.
    const std::string dir = root.path() + "/usr/qxserver/etc/adir";
    qxtest::makeDirs(dir);
    // The directory must remain one; a failed open is no reason to put a new file in its place.
    EXPECT_EQ(WritePrivateProfileString("A", "x", "1", dir.c_str()), 0);
    struct stat st;
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));

    // A component of the path is a regular file (ENOTDIR): nothing created.
    root.write("/usr/qxserver/etc/plain", "x");
    EXPECT_EQ(WritePrivateProfileString("A", "x", "1", (root.path() + "/usr/qxserver/etc/plain/f.ini").c_str()), 0);
    EXPECT_EQ(root.read("/usr/qxserver/etc/plain"), "x");

    // The parent directory is missing: it cannot be created there.
    EXPECT_EQ(WritePrivateProfileString("A", "x", "1", (root.path() + "/no/such/dir/f.ini").c_str()), 0);
    // Not even the first missing directory of the path may have been created.
    EXPECT_FALSE(root.exists("/no"));

    // A FIFO is never replaced by a regular file.
    const std::string fifo = root.path() + "/usr/qxserver/etc/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // An ordinary open of a FIFO for reading waits for a writer, and none exists here. The call
    // therefore has to refuse without waiting, or the test would hang.
    EXPECT_EQ(WritePrivateProfileString("A", "x", "1", fifo.c_str()), 0);
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    EXPECT_EQ(WritePrivateProfileString("A", "x", "1", nullptr), 0);
}

// A write error (here EFBIG from the file size limit) aborts the rewrite: the
// old file stays as it was and no temporary file remains.
TEST(WritePrivateProfileString, WriteErrorLeavesTheOldFile)
{
    qxtest::FixtureRoot root;
    const std::string path = root.file(kFile);
    // About 4000 bytes, well above the limit of 1024 set below, so the rewritten text cannot be
    // stored completely.
    const std::string before = "[A]\nx=" + std::string(4000, '1') + "\n";
    root.write(kFile, before);

    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with EFBIG, which the
    // code under test can handle.
    void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered; the hard limit stays, so the old value can be restored
    // afterwards.
    small.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int result = WritePrivateProfileString("A", "y", "2", path.c_str());
    // Limit and handler are restored before the first check, as both apply to the whole process
    // and a failing check should not leave them in force.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(result, 0);
    EXPECT_EQ(root.read(kFile), before);
    EXPECT_EQ(directoryEntries(root.path() + "/usr/qxserver/etc"), std::set<std::string>{"test.ini"});
}

// Writers killed at random points of their rewrites: each leaves at most the
// one temporary file behind, which the next write takes over, and the file
// always holds one complete version.
TEST(WritePrivateProfileString, KilledWritersLeaveNoTemporaryFiles)
{
    qxtest::FixtureRoot root;
    const std::string path = root.file(kFile);
    const std::string dir = root.path() + "/usr/qxserver/etc";
    // The 32 KiB value makes each rewrite take longer, so that more of the kills fall into the
    // middle of one.
    const std::string filler(32 * 1024, 'f');
    ASSERT_EQ(WritePrivateProfileString("A", "pad", filler.c_str(), path.c_str()), 1);
    // A fixed seed gives the same sequence of delays in each run, though the point a child has
    // reached still depends on scheduling.
    unsigned seed = 12345;
    size_t most = 0;
    for (int round = 0; round < 400; ++round) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child never leaves this loop, so it does not run on into the rest of the test;
            // the signal is its only end.
            for (unsigned n = 0;; ++n)
                WritePrivateProfileString("A", "x", std::to_string(n).c_str(), path.c_str());
        }
        // Between 0 and 2999 microseconds, so some children are killed before their first write
        // and others after several.
        usleep(rand_r(&seed) % 3000);
        kill(pid, SIGKILL);
        int status = 0;
        // Waiting reaps the child and also makes sure that it no longer touches the directory when
        // the listing is taken.
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        std::set<std::string> names = directoryEntries(dir);
        names.erase("test.ini");
        most = std::max(most, names.size());
        // The limit is one name in total, not one for each round: a leftover has to be reused by
        // the next writer, or the count would grow over the 400 rounds.
        ASSERT_LE(names.size(), 1u) << "round " << round << ": " << *names.begin() << " " << *names.rbegin();
        char buffer[64];
        // 63 is the buffer size less the terminator, so the long value was found and cut. A
        // missing or truncated file would give fewer characters.
        ASSERT_EQ(GetPrivateProfileString("A", "pad", "", buffer, sizeof buffer, path.c_str()), 63)
            << "round " << round;
    }
    // An undisturbed write at the end has to take over the last leftover, after which the profile
    // is alone in its directory.
    ASSERT_EQ(WritePrivateProfileString("A", "x", "done", path.c_str()), 1);
    EXPECT_EQ(directoryEntries(dir), std::set<std::string>{"test.ini"});
    char buffer[8];
    GetPrivateProfileString("A", "x", "", buffer, sizeof buffer, path.c_str());
    EXPECT_STREQ(buffer, "done");
}

// ---- Helpers -----------------------------------------------------------------

TEST(FindSectionHeader, PointsAtTheBracketOfTheFirstValidHeader)
{
    // The first two lines are rejected, one for the text before the bracket and one for the text
    // after it. They take 5 and 9 characters, and two blanks precede the valid header, so its
    // bracket is at offset 16. The header after it must not be chosen.
    std::string text = "x[A]\n[A] junk\n  [A] ;c\n[A]\n";
    char* hit = FindSectionHeader(text.data(), "A");
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit - text.data(), 16);
    EXPECT_EQ(FindSectionHeader(text.data(), "B"), nullptr);
    EXPECT_EQ(FindSectionHeader(text.data(), nullptr), nullptr);
    EXPECT_EQ(FindSectionHeader(nullptr, "A"), nullptr);
    std::string last = "[A] junk";   // rejected and no line feed after it
    EXPECT_EQ(FindSectionHeader(last.data(), "A"), nullptr);
    // An empty name is a valid section name and matches the header "[]".
    std::string empty = "[]\n";
    EXPECT_EQ(FindSectionHeader(empty.data(), ""), empty.data());
}

TEST(GetEntryKeyString, CopiesTheValueAndAlwaysReturnsOne)
{
    std::string text = "[A]\n x=\"v\"\n[B]\ny=2\n";
    char buffer[8];
    // The function returns 1 whether or not it found the key, so a caller recognises a miss only
    // by an unchanged buffer. That is why the default is placed in it first.
    strcpy(buffer, "def");
    // The pointer stands just behind "[A]", where the search for the key begins.
    EXPECT_EQ(GetEntryKeyString(text.data() + 3, "x", buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "v");
    strcpy(buffer, "def");
    // The key y exists, but below the next header. The search ends there and the default stays.
    EXPECT_EQ(GetEntryKeyString(text.data() + 3, "y", buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "def");
    EXPECT_EQ(GetEntryKeyString(nullptr, "x", buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "def");
    EXPECT_EQ(GetEntryKeyString(text.data() + 3, nullptr, buffer, sizeof buffer), 1);
    // A size of 0 leaves no room for a terminator, so the default must survive even though the key
    // exists.
    EXPECT_EQ(GetEntryKeyString(text.data() + 3, "x", buffer, 0), 1);
    EXPECT_STREQ(buffer, "def");
}

TEST(MYstrncpy, CopiesAtMostSizeMinusOneAndTerminates)
{
    char buffer[8];
    memset(buffer, '#', sizeof buffer);
    // Sizes of 0 and below must write nothing at all, not even a terminator.
    MYstrncpy(buffer, "abcdef", 0);
    MYstrncpy(buffer, "abcdef", -1);
    for (char c : buffer)
        EXPECT_EQ(c, '#');
    // With size 1 only the terminator fits, and the byte behind it stays as it was.
    MYstrncpy(buffer, "abcdef", 1);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(buffer[1], '#');
    // Two characters and the terminator fill bytes 0 to 2, so byte 3 still holds its '#'.
    MYstrncpy(buffer, "abcdef", 3);
    EXPECT_STREQ(buffer, "ab");
    EXPECT_EQ(buffer[3], '#');
    MYstrncpy(buffer, "ab", 8);
    EXPECT_STREQ(buffer, "ab");
    // A null source counts as the empty text, which clears the old contents.
    MYstrncpy(buffer, nullptr, 8);
    EXPECT_STREQ(buffer, "");
    MYstrncpy(nullptr, "ab", 8);   // no crash
}

TEST(Filelength, SizeFromFstatOrMinusOne)
{
    qxtest::FixtureRoot root;
    root.write(kFile, "12345");
    FILE* f = fopen(root.file(kFile).c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // The function takes a descriptor, not a stream, and the five characters were written without
    // a line end.
    EXPECT_EQ(filelength(fileno(f)), 5);
    fclose(f);
    // No descriptor has the number -1, so the failure shows as a negative length, which cannot be
    // mistaken for an empty file.
    EXPECT_EQ(filelength(-1), -1);
    DbgPrint("%s %d", "nothing", 1);   // a no-op
}

}   // namespace

namespace {

TEST(WriteProfileRefuses, KeyBeginningWithWhiteSpace)
{
    qxtest::FixtureRoot root;
    root.write("/etc/p.ini", "[A]\nx=1\n");
    std::string path = root.file("/etc/p.ini");
    // The reader skips white space before a key, so an entry written under " x" would be read as x
    // and never be found under its own name. Blank and tab are both refused.
    EXPECT_EQ(WritePrivateProfileString("A", " x", "2", path.c_str()), 0);
    EXPECT_EQ(WritePrivateProfileString("A", "\tx", "2", path.c_str()), 0);
    // Both refusals must leave the file unchanged, including the entry x that the keys resemble.
    EXPECT_EQ(root.read("/etc/p.ini"), "[A]\nx=1\n");
}

}   // namespace
