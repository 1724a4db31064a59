// StringTokenizer splits and the tokenizer exceptions.
#include "strtoken.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Reads through the public count and index, so comparing the result checks the number, order and
// text of the tokens.
std::vector<std::string> tokensOf(StringTokenizer& t)
{
    std::vector<std::string> out;
    for (unsigned i = 0; i < t.getTokenCount(); ++i)
        out.push_back(t.getToken(i));
    return out;
}

struct SplitCase {
    const char* name;
    // A std::string rather than a C string, so that a row can hold a NUL byte.
    std::string input;
    std::string delimiters;
    std::vector<std::string> tokens;
};

// A run of delimiters separates once, a leading run is skipped and a trailing run leaves one empty
// token: " a  b " gives "a", "b" and "". Input made only of delimiters therefore gives one empty
// token, while empty input gives none.
const SplitCase splitCases[] = {
    {"blank a two blanks b blank", " a  b ", " ", {"a", "b", ""}},
    {"comma separated", "a,b", ",", {"a", "b"}},
    {"three commas", ",,,", ",", {""}},
    {"empty input", "", ",", {}},
    {"empty input and delimiters", "", "", {}},
    {"several delimiters", "x=1;y", "=;", {"x", "1", "y"}},
    {"empty delimiters keep the whole input", "a b,c", "", {"a b,c"}},
    {"no delimiter in input", "abc", " ", {"abc"}},
    {"leading delimiters skipped", "   lead", " ", {"lead"}},
    {"single delimiter", " ", " ", {""}},
    {"trailing run gives one empty token", "a   ", " ", {"a", ""}},
    {"carriage return is not a blank", "a b\r", " ", {"a", "b\r"}},
    {"carriage return as delimiter", "a b\r", " \r", {"a", "b", ""}},
    {"proc net dev line", "  eth0:1234 5\t6\n", " \n\f\t\r:", {"eth0", "1234", "5", "6", ""}},
    {"kernel release", "2.4.18-3smp", " \n\f\t\r.-", {"2", "4", "18", "3smp"}},
    {"NUL byte as a delimiter", std::string("a\0b", 3), std::string("\0", 1), {"a", "b"}},
};

TEST(StringTokenizer, SplitsAsTheTextSays)
{
    for (const SplitCase& c : splitCases) {
        StringTokenizer t(c.input, c.delimiters);
        EXPECT_EQ(tokensOf(t), c.tokens) << c.name;
        EXPECT_EQ(t.getTokenCount(), c.tokens.size()) << c.name;
        // Both strings must come back as they were passed in, not trimmed or consumed by the
        // split.
        EXPECT_EQ(t.getInputString(), c.input) << c.name;
        EXPECT_EQ(t.getDelimitersString(), c.delimiters) << c.name;
    }
}

TEST(StringTokenizer, RetokenizeReplacesEverything)
{
    StringTokenizer t("a b c", " ");
    ASSERT_EQ(t.getTokenCount(), 3u);
    t.tokenizer("x,y", ",");
    EXPECT_EQ(tokensOf(t), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(t.getInputString(), "x,y");
    EXPECT_EQ(t.getDelimitersString(), ",");
    // Empty input must also remove the tokens of the previous split.
    t.tokenizer("", ",");
    EXPECT_EQ(t.getTokenCount(), 0u);
}

TEST(StringTokenizer, GetTokenReturnsAReference)
{
    StringTokenizer t("a b", " ");
    t.getToken(1) = "z";
    // Assigning to a returned copy would compile too, so only this second read proves that the
    // stored token changed.
    EXPECT_EQ(t.getToken(1), "z");
}

TEST(StringTokenizer, IndexAtOrBeyondCountThrows)
{
    StringTokenizer t("a b", " ");
    try {
        // Two tokens have indexes 0 and 1, so 2 is the first one out of range.
        t.getToken(2);
        // Reached only when nothing was thrown.
        FAIL() << "no exception";
    } catch (const StringTokenizerError& e) {
        EXPECT_EQ(e.getMessage(), "index out of bounds");
    }
    EXPECT_THROW(t.getToken(1000), StringTokenizerError);

    // With no tokens even index 0 is out of range.
    StringTokenizer empty("", " ");
    try {
        empty.getToken(0);
        FAIL() << "no exception";
    } catch (const TokenizerError& e) {   // caught through the base
        EXPECT_EQ(e.getMessage(), "index out of bounds");
    }
}

TEST(StringTokenizer, CopiesAreIndependent)
{
    StringTokenizer a("a b", " ");
    StringTokenizer b = a;
    a.tokenizer("q", " ");
    EXPECT_EQ(tokensOf(b), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(tokensOf(a), (std::vector<std::string>{"q"}));
    // Assignment replaces the two tokens b already holds; it doesn't append to them.
    b = a;
    EXPECT_EQ(tokensOf(b), (std::vector<std::string>{"q"}));
}

// Overrides are reached through the base: the operations are virtual.
class UpperTokenizer : public StringTokenizer {
public:
    using StringTokenizer::StringTokenizer;
    // A count the base could not give for the input "a", which splits into one token.
    unsigned getTokenCount() const override { return 42; }
};

TEST(StringTokenizer, OperationsAreVirtual)
{
    UpperTokenizer u("a", " ");
    StringTokenizer& base = u;
    EXPECT_EQ(base.getTokenCount(), 42u);
}

TEST(TokenizerError, ConstructorsCopyAndAssignment)
{
    TokenizerError empty;
    EXPECT_EQ(empty.getMessage(), "");

    TokenizerError m("boom");
    EXPECT_EQ(m.getMessage(), "boom");

    TokenizerError copy(m);
    EXPECT_EQ(copy.getMessage(), "boom");

    empty = m;
    EXPECT_EQ(empty.getMessage(), "boom");
    // Self-assignment must not lose the message.
    empty = empty;
    EXPECT_EQ(empty.getMessage(), "boom");

    StringTokenizerError s("index out of bounds");
    TokenizerError& base = s;
    EXPECT_EQ(base.getMessage(), "index out of bounds");
    // Copies only the base part of s, so the message has to be held there to survive.
    TokenizerError sliced(s);
    EXPECT_EQ(sliced.getMessage(), "index out of bounds");
}

}   // namespace
