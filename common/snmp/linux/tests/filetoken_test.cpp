// FileTokenizer: lines, line ends and errors.
#include "filetoken.h"

#include "qxtest.h"

#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// One inner vector per line, holding that line's tokens in order. A line without tokens is an
// empty inner vector, which differs from one holding a single empty token.
typedef std::vector<std::vector<std::string>> Lines;

// Walks lines and tokens by index, using only counts the tokenizer reports, so no access here is
// out of range and a blank line simply adds an empty vector.
Lines linesOf(FileTokenizer& f)
{
    Lines out;
    for (unsigned i = 0; i < f.getLinesCount(); ++i) {
        StringTokenizer& line = f.getLine(i);
        std::vector<std::string> tokens;
        for (unsigned j = 0; j < line.getTokenCount(); ++j)
            tokens.push_back(line.getToken(j));
        out.push_back(tokens);
    }
    return out;
}

// Returns the text of each line before splitting. Tokens alone cannot show this: "  eth0:12 34"
// splits into the same three tokens with or without its leading blanks.
std::vector<std::string> inputsOf(FileTokenizer& f)
{
    std::vector<std::string> out;
    for (unsigned i = 0; i < f.getLinesCount(); ++i)
        out.push_back(f.getLine(i).getInputString());
    return out;
}

struct FileCase {
    const char* name;
    std::string contents;
    std::string delimiters;
    std::vector<std::string> lines;   // the text of each stored line
    Lines tokens;
};

const FileCase fileCases[] = {
    {"terminated lines", "a b\nc d\n", " ", {"a b", "c d"}, {{"a", "b"}, {"c", "d"}}},
    // An unterminated last line is data like any other: it is kept.
    {"unterminated last line kept", "a b\nc d\ne f", " ", {"a b", "c d", "e f"}, {{"a", "b"}, {"c", "d"}, {"e", "f"}}},
    {"single unterminated line", "only", " ", {"only"}, {{"only"}}},
    {"empty file", "", " ", {}, {}},
    {"blank lines give no tokens", "\n\nx\n", " ", {"", "", "x"}, {{}, {}, {"x"}}},
    {"blank-only line gives one empty token", "  \n", " ", {"  "}, {{""}}},
    {"CRLF keeps the carriage return", "a b\r\nc\r\n", " ", {"a b\r", "c\r"}, {{"a", "b\r"}, {"c\r"}}},
    {"CRLF with CR as delimiter", "a b\r\nc\r\n", " \r", {"a b\r", "c\r"}, {{"a", "b", ""}, {"c", ""}}},
    {"CR only on an unterminated last line", "a\nb\r", " ", {"a", "b\r"}, {{"a"}, {"b\r"}}},
    {"proc net dev",
     "Inter-|\n  eth0:12 34\n",
     " \n\f\t\r:",
     {"Inter-|", "  eth0:12 34"},
     {{"Inter-|"}, {"eth0", "12", "34"}}},
    {"NUL bytes stay in the line", std::string("a\0b\n", 4), " ", {std::string("a\0b", 3)}, {{std::string("a\0b", 3)}}},
};

TEST(FileTokenizer, ReadsLinesAsTheTextSaysWithTheLastLineKept)
{
    qxtest::FixtureRoot root;
    for (const FileCase& c : fileCases) {
        // Every case reuses one path, so the write has to replace the previous contents. The
        // tokenizer is built afterwards because its constructor already reads the file.
        root.write("/usr/qxserver/etc/lines.txt", c.contents);
        FileTokenizer f(root.file("/usr/qxserver/etc/lines.txt"), c.delimiters);
        EXPECT_EQ(inputsOf(f), c.lines) << c.name;
        EXPECT_EQ(linesOf(f), c.tokens) << c.name;
    }
}

TEST(FileTokenizer, BlankLineTokenAccessThrowsInsteadOfCrashing)
{
    qxtest::FixtureRoot root;
    root.write("/etc/blank", "\n");
    FileTokenizer f(root.file("/etc/blank"), " ");
    ASSERT_EQ(f.getLinesCount(), 1u);
    EXPECT_EQ(f.getLine(0).getTokenCount(), 0u);
    EXPECT_THROW(f.getLine(0).getToken(0), StringTokenizerError);
}

TEST(FileTokenizer, MissingFileThrowsFileNotFound)
{
    qxtest::FixtureRoot root;
    try {
        FileTokenizer f(root.file("/etc/absent"), " ");
        FAIL() << "no exception";
    } catch (const FileTokenizerError& e) {
        EXPECT_EQ(e.getMessage(), "file not found");
    }
    // An empty name makes the constructor open nothing and throw nothing; the delimiters are kept
    // for a later open().
    FileTokenizer later("", " ");
    try {
        later.open(root.file("/etc/absent"));
        // FAIL() returns from the test at once, so the checks below it run only when the exception
        // was thrown.
        FAIL() << "no exception";
    } catch (const TokenizerError& e) {
        EXPECT_EQ(e.getMessage(), "file not found");
    }
    EXPECT_EQ(later.getLinesCount(), 0u);
}

TEST(FileTokenizer, UnreadableFileThrowsAndStoresNothing)
{
    qxtest::FixtureRoot root;
    // A directory exists but cannot be read as a file, which also holds for root, whereas missing
    // read permission would not stop root.
    qxtest::makeDirs(root.path() + "/etc/adir");
    FileTokenizer f("", " ");
    EXPECT_THROW(f.open(root.path() + "/etc/adir"), FileTokenizerError);
    EXPECT_EQ(f.getLinesCount(), 0u);
}

TEST(FileTokenizer, GetLineBeyondCountThrows)
{
    qxtest::FixtureRoot root;
    root.write("/etc/two", "a\nb\n");
    FileTokenizer f(root.file("/etc/two"), " ");
    ASSERT_EQ(f.getLinesCount(), 2u);
    try {
        // Valid indexes run from 0 to count - 1, so with two lines index 2 is the first bad one.
        f.getLine(2);
        FAIL() << "no exception";
    } catch (const FileTokenizerError& e) {
        EXPECT_EQ(e.getMessage(), "index out of bounds");
    }
}

// Lines add up over calls to open(): one from the constructor, two from the second file, and one
// more when the first is opened again make four. close() empties the list only if the constructor
// was given a name.
TEST(FileTokenizer, OpenAppendsAndCloseDependsOnTheConstructorName)
{
    qxtest::FixtureRoot root;
    root.write("/etc/one", "a\n");
    root.write("/etc/two", "b\nc");
    const std::string one = root.file("/etc/one"), two = root.file("/etc/two");

    FileTokenizer named(one, " ");
    named.open(two);
    EXPECT_EQ(inputsOf(named), (std::vector<std::string>{"a", "b", "c"}));
    named.open(one);   // the same file again: appended again
    EXPECT_EQ(named.getLinesCount(), 4u);
    named.close();
    EXPECT_EQ(named.getLinesCount(), 0u);
    named.open(two);   // usable after close
    EXPECT_EQ(inputsOf(named), (std::vector<std::string>{"b", "c"}));

    FileTokenizer unnamed("", " ");
    EXPECT_EQ(unnamed.getLinesCount(), 0u);
    unnamed.open(one);
    unnamed.close();   // no constructor name: keeps its lines
    EXPECT_EQ(unnamed.getLinesCount(), 1u);

    // A failed open keeps what was stored.
    EXPECT_THROW(unnamed.open(root.path() + "/etc/absent"), FileTokenizerError);
    EXPECT_EQ(inputsOf(unnamed), (std::vector<std::string>{"a"}));
    unnamed.open(one);
    EXPECT_EQ(unnamed.getLinesCount(), 2u);
}

TEST(FileTokenizer, LinesKeepTheTokenizerDelimiters)
{
    qxtest::FixtureRoot root;
    root.write("/etc/d", "x=1;y\n");
    FileTokenizer f(root.file("/etc/d"), "=;");
    EXPECT_EQ(f.getLine(0).getDelimitersString(), "=;");
    // Each character of the delimiter string separates on its own, so "x=1;y" is cut at both '='
    // and ';'.
    EXPECT_EQ(linesOf(f), (Lines{{"x", "1", "y"}}));
}

}   // namespace
