// The system information library over fixture roots: the state written by
// qxplatform sysinfo, and (below) BIOS images.
#include "qxsysapi.h"
#include "qxsysapisim.h"

#include "qxtest.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

int tool(std::initializer_list<const char*> words)
{
    std::vector<std::string> argv = {qxtest::builtProgram("platform/qxplatform/qxplatform"), "sysinfo"};
    argv.insert(argv.end(), words.begin(), words.end());
    int status = qxtest::runProcess(argv).status;
    qxsysapisim::forget();
    return status;
}

// What a text call answers, or the name of what it threw.
std::string answer(CString (*call)())
{
    try {
        CString s;
        s = call();
        return std::string("\"") + static_cast<const char*>(s) + "\"";
    } catch (const SYSAPI_DmiBiosNotFound&) {
        return "DmiBiosNotFound";
    } catch (const SYSAPI_IndexOutOfRange&) {
        return "IndexOutOfRange";
    } catch (const SYSAPI_SDR20hNotFound&) {
        return "SDR20hNotFound";
    } catch (const SYSAPI_SDR21hNotFound&) {
        return "SDR21hNotFound";
    } catch (const std::exception&) {
        return "other";
    }
}

struct BiosText {
    const char* key;
    const char* call;
    CString (*function)();
};

const BiosText kBiosTexts[] = {
    {"system-bios", "GetSystemBIOSVersion", SYSAPI_GetSystemBIOSVersion},
    {"scsi-bios", "GetSCSIBIOSVersion", SYSAPI_GetSCSIBIOSVersion},
    {"video-bios", "GetVideoBIOSVersion", SYSAPI_GetVideoBIOSVersion},
};

TEST(SysapiBiosTexts, SetTextIsAnsweredAndNothingThrowsNotFound)
{
    for (const BiosText& t : kBiosTexts) {
        SCOPED_TRACE(t.key);
        qxtest::FixtureRoot root;
        qxsysapisim::forget();
        EXPECT_EQ(answer(t.function), "DmiBiosNotFound");
        ASSERT_EQ(tool({"set", t.key, " 4.06.03 "}), 0);
        EXPECT_EQ(answer(t.function), "\" 4.06.03 \"");
        ASSERT_EQ(tool({"set", t.key, ""}), 0);
        EXPECT_EQ(answer(t.function), "\"\"");
        ASSERT_EQ(tool({"unset", t.key}), 0);
        EXPECT_EQ(answer(t.function), "DmiBiosNotFound");
    }
}

TEST(SysapiBiosTexts, FailureSwitchesThrowWhatTheySay)
{
    qxtest::FixtureRoot root;
    ASSERT_EQ(tool({"set", "system-bios", "A1"}), 0);
    ASSERT_EQ(tool({"set", "scsi-bios", "S1"}), 0);
    const struct { const char* kind; const char* thrown; } cases[] = {
        {"dmi", "DmiBiosNotFound"}, {"index", "IndexOutOfRange"}, {"sdr20", "SDR20hNotFound"},
        {"sdr21", "SDR21hNotFound"}, {"other", "other"}};
    for (const auto& c : cases) {
        ASSERT_EQ(tool({"fail", "GetSystemBIOSVersion", c.kind}), 0);
        EXPECT_EQ(answer(SYSAPI_GetSystemBIOSVersion), c.thrown) << c.kind;
        // Only the named call fails.
        EXPECT_EQ(answer(SYSAPI_GetSCSIBIOSVersion), "\"S1\"");
    }
    ASSERT_EQ(tool({"fail", "GetSystemBIOSVersion", "none"}), 0);
    EXPECT_EQ(answer(SYSAPI_GetSystemBIOSVersion), "\"A1\"");
    ASSERT_EQ(tool({"fail", "GetSCSIBIOSVersion", "dmi"}), 0);
    ASSERT_EQ(tool({"fail", "none"}), 0);
    EXPECT_EQ(answer(SYSAPI_GetSCSIBIOSVersion), "\"S1\"");
}

TEST(SysinfoCommand, RefusesWhatTheLibraryCouldNotAnswer)
{
    qxtest::FixtureRoot root;
    const std::vector<std::vector<const char*>> refused = {
        {"set", "system-bios", "two\nlines"}, {"set", "no-such-key", "1"}, {"set", "spu", "12x"},
        {"set", "tarvane-mode", "2"},          {"set", "serial-ports", "0x3f8"}, {"fail", "GetNothing", "dmi"},
        {"fail", "GetSystemBIOSVersion", "boom"}, {"unset", "no-such-key"}, {"frobnicate"}};
    for (const auto& words : refused) {
        std::vector<std::string> argv = {qxtest::builtProgram("platform/qxplatform/qxplatform"), "sysinfo"};
        argv.insert(argv.end(), words.begin(), words.end());
        EXPECT_EQ(qxtest::runProcess(argv).status, 2) << words[0] << " " << (words.size() > 1 ? words[1] : "");
    }
    EXPECT_FALSE(root.exists("/var/qxserver/platform/sysinfo.state"));
    EXPECT_EQ(tool({"show"}), 0);
}

TEST(SysapiCString, ComparesExactlyAndKnowsItsLength)
{
    CString empty;
    EXPECT_EQ(empty.GetLength(), 0);
    EXPECT_TRUE(empty == "");
    CString s;
    s = CString("Pentium(R) III Xeon");
    CString copy;
    copy = s;
    EXPECT_EQ(copy.GetLength(), 19);
    EXPECT_TRUE(copy == "Pentium(R) III Xeon");
    EXPECT_FALSE(copy == "Pentium(R)  III Xeon");
    EXPECT_FALSE(copy == "pentium(r) iii xeon");
    EXPECT_FALSE(copy == nullptr);
    EXPECT_STREQ(static_cast<const char*>(copy), "Pentium(R) III Xeon");
}

} // namespace
