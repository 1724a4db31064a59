/*
 * Checks trimming on plain strings, then the version queries against simulated BIOS data. setState
 * stores the texts and failures a query is to meet, so it runs before the query and after the
 * fixture root is created. Buffers come from malloc because a query may hand them to realloc.
 */
#include "swvapi.h"

#include "qxsysapi.h"
#include "qxsysapisim.h"
#include "qxtest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct TrimCase {
    const char* what;
    const char* in;
    const char* out;
};

class TrimBlanks : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimBlanks, RemovesTrailingBlanksOnly)
{
    // Trim writes into its argument, so it gets a terminated, writable copy instead of the
    // literal.
    std::string text = GetParam().in;
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    EXPECT_STREQ(Trim(buffer.data()), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Texts, TrimBlanks,
                         ::testing::Values(TrimCase{"trailing", "A08   ", "A08"}, TrimCase{"leading", " A08 ", " A08"},
                                           TrimCase{"blanks", "   ", ""}, TrimCase{"none", "A08", "A08"},
                                           TrimCase{"tab", "A08\t", "A08\t"}, TrimCase{"empty", "", ""}),
                         qxtest::NameByWhat());

TEST(TrimBlanks, NullStaysNull)
{
    EXPECT_EQ(Trim(nullptr), nullptr);
}

void setState(const std::map<std::string, std::string>& values, const std::map<std::string, std::string>& fails = {})
{
    qxsysapisim::State s;
    s.values = values;
    s.failures = fails;
    // A failure here leaves only this helper; the calling test runs on.
    ASSERT_EQ(qxsysapisim::store(s), 0);
    qxsysapisim::forget();
}

TEST(BiosVersions, TextsTrimmedBuffersGrownWithRoomForTheEnd)
{
    qxtest::FixtureRoot root;
    // Nothing is stored for the SCSI BIOS; the last query of this test depends on that.
    setState({{"system-bios", "A08 "}, {"video-bios", "ABCD"}});
    char* buffer = static_cast<char*>(malloc(60));
    // Four characters and the terminator fit in 60 bytes, so nothing is reallocated. The result is
    // assigned back all the same, since a query may move the buffer.
    buffer = DLL_GetSystemBIOSVersion(buffer, 60);
    ASSERT_NE(buffer, nullptr);
    EXPECT_STREQ(buffer, "A08");
    free(buffer);

    // Four characters into four bytes: the terminator needs a fifth.
    buffer = static_cast<char*>(malloc(4));
    buffer = DLL_GetVideoBIOSVersion(buffer, 4);
    ASSERT_NE(buffer, nullptr);
    EXPECT_STREQ(buffer, "ABCD");
    free(buffer);

    // No SCSI BIOS: null, and the caller's buffer is still the caller's.
    char* mine = static_cast<char*>(malloc(60));
    EXPECT_EQ(DLL_GetSCSIBIOSVersion(mine, 60), nullptr);
    free(mine);
}

TEST(BiosVersions, OnlyTheMissingBiosIsCaught)
{
    qxtest::FixtureRoot root;
    setState({{"system-bios", "A08"}}, {{"GetSystemBIOSVersion", "index"}});
    char* buffer = static_cast<char*>(malloc(60));
    // The exception leaves the helper before the buffer is used, so the same block serves the next
    // query.
    EXPECT_THROW(DLL_GetSystemBIOSVersion(buffer, 60), SYSAPI_IndexOutOfRange);
    setState({{"system-bios", "A08"}}, {{"GetSystemBIOSVersion", "dmi"}});
    EXPECT_EQ(DLL_GetSystemBIOSVersion(buffer, 60), nullptr);
    free(buffer);
}

}   // namespace
