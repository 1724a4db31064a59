// The restart parameters: ranges, registry forms, defaults and the exchange
// with the restart service (here a socket of the test's own).
#include "asrparams.h"
#include "unixdgram.h"

#include "qxpaths.h"
#include "qxtest.h"
#include "registry.h"
#include "rootpath.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <syslog.h>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Builds the key independently of the registry functions, so the tests can read and plant raw
// values without passing through them.
std::string key(const char* name)
{
    return std::string(ASR_REG_SECTION) + "=" + name;
}

// Starts from -12345, which no case expects, so a failed read cannot pass for a stored value. The
// failure is reported but does not end the test.
int stored(const char* name)
{
    int32_t v = -12345;
    EXPECT_EQ(GetRegData(key(name).c_str(), &v, sizeof v), 0u) << name;
    return v;
}

// Only the success of the read counts, not the content or its size. Both forms used here fit in 8
// bytes: a 4-byte integer and a one-letter action.
bool present(const char* name)
{
    char buf[8];
    return GetRegData(key(name).c_str(), buf, sizeof buf) == 0;
}

// Each test gets its own file root and log capture. The answer time-out is set through a free
// function and not held in the fixture, so TearDown resets it to keep one test's setting from
// reaching the next.
class AsrParams : public ::testing::Test {
protected:
    void TearDown() override { AsrSetAnswerTimeoutMs(0); }
    qxtest::FixtureRoot root;
    qxtest::LogCapture capture;
};

struct RangeCase {
    const char* what;
    std::function<int()> set;
    bool accepted;
    const char* value;     // the registry value it writes
    int expected;          // what it then holds
    const char* message;   // logged when refused
};

class Ranges : public AsrParams, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(Ranges, RefusedValuesAreLoggedAndNeitherSentNorWritten)
{
    const RangeCase& c = GetParam();
    // Refused values never reach the service: none runs, and a value that
    // got through would fail on the missing socket with another message.
    EXPECT_EQ(c.set(), c.accepted ? 1 : 0);
    // The accepted time-out and poll cases pass 0 as their last argument, which stores the value
    // without contacting the service, so they succeed although none is running.
    if (c.accepted) {
        EXPECT_EQ(stored(c.value), c.expected);
        EXPECT_EQ(AsrLastFailure(), ASR_FAIL_NONE);
    } else {
        // The case starts from a fresh root, so finding no value at all shows that the refused
        // call wrote nothing, not even a default.
        EXPECT_FALSE(present(c.value));
        EXPECT_EQ(AsrLastFailure(), ASR_FAIL_RANGE);
        EXPECT_TRUE(qxtest::LogCapture::has(LOG_DAEMON | LOG_WARNING, c.message)) << c.message;
        // The exchange with the service logs under this name when it fails, so its absence shows
        // that the range check came before any attempt to send.
        EXPECT_FALSE(qxtest::LogCapture::has("CommunicateWithAsrSrvc"));
    }
}

const char kTimeoutRange[] = "Timeout out of range: [300-1800]\n";
const char kCountRange[] = "ASR count out of range: [0-10]\n";

INSTANTIATE_TEST_SUITE_P(
    Asr, Ranges,
    ::testing::Values(
        RangeCase{"timeout 299", [] { return AsrSetHWtimeout(299, 1); }, false, "HWTimeout", 0, kTimeoutRange},
        RangeCase{"timeout 1801", [] { return AsrSetHWtimeout(1801, 1); }, false, "HWTimeout", 0, kTimeoutRange},
        RangeCase{"timeout -1", [] { return AsrSetHWtimeout(-1, 1); }, false, "HWTimeout", 0, kTimeoutRange},
        RangeCase{"timeout 300", [] { return AsrSetHWtimeout(300, 0); }, true, "HWTimeout", 300, ""},
        RangeCase{"timeout 1800", [] { return AsrSetHWtimeout(1800, 0); }, true, "HWTimeout", 1800, ""},
        RangeCase{"poll equal to timeout", [] { return AsrSetSWpollTime(600, 600, 1); }, false, "SWPollTime", 0,
                  "AsrSetSWpollTime() - SW poll time value must be less than HW timeout (600)\n"},
        RangeCase{"poll 0", [] { return AsrSetSWpollTime(0, 600, 0); }, true, "SWPollTime", 0, ""},
        RangeCase{"poll negative", [] { return AsrSetSWpollTime(-5, 600, 0); }, true, "SWPollTime", -5, ""},
        RangeCase{"poll negative for the service", [] { return AsrSetSWpollTime(-5, 600, 1); }, false, "SWPollTime", 0,
                  "AsrSetSWpollTime() - the service takes no negative poll time (-5)\n"},
        RangeCase{"action 2", [] { return AsrSetTimeoutAction(2, 1); }, false, "TimeoutAction", 0,
                  "CheckAction() - Valid actions are 0, 1 and 3\n"},
        RangeCase{"action -1", [] { return AsrSetTimeoutAction(-1, 1); }, false, "TimeoutAction", 0,
                  "CheckAction() - Valid actions are 0, 1 and 3\n"},
        RangeCase{"count 11", [] { return AsrSetMaxASRCount(11); }, false, "MaxConsecutiveASR", 0, kCountRange},
        RangeCase{"count -1", [] { return AsrSetMaxASRCount(-1); }, false, "MaxConsecutiveASR", 0, kCountRange},
        RangeCase{"count 0", [] { return AsrSetMaxASRCount(0); }, true, "MaxConsecutiveASR", 0, ""},
        RangeCase{"count 10", [] { return AsrSetMaxASRCount(10); }, true, "MaxConsecutiveASR", 10, ""},
        RangeCase{"current count -1", [] { return AsrSetCurASRCount(-1); }, false, "CurConsecutiveASR", 0,
                  "AsrSetCurASRCount() - cur ASR count can not be negative\n"}),
    qxtest::NameByWhat());

// A time-out the kicks cannot beat restarts the server in a loop.
TEST_F(AsrParams, TheTimeoutStaysAboveTheStoredPollTime)
{
    ASSERT_EQ(AsrSetSWpollTime(500, 1800, 0), 1);
    EXPECT_EQ(AsrSetHWtimeout(500, 0), 0);
    EXPECT_EQ(AsrLastFailure(), ASR_FAIL_RANGE);
    EXPECT_TRUE(
        qxtest::LogCapture::has("AsrSetHWtimeout() - HW timeout must be greater than the SW poll time (500)\n"));
    EXPECT_FALSE(present("HWTimeout"));
    EXPECT_EQ(AsrSetHWtimeout(501, 0), 1);
    EXPECT_EQ(stored("HWTimeout"), 501);

    // A missing time-out still gets its default beside a poll time that
    // is too long: the service replaces the poll time, and must start.
    ASSERT_EQ(AsrSetRegistrySWpollTime(700), 1);
    ASSERT_EQ(SetRegData((std::string(ASR_REG_SECTION) + "=HWTimeout").c_str(), "x", 1), 0u);
    int hw = 0, poll = 0, action = 0, maxCount = 0, cur = 0;
    EXPECT_EQ(AsrGetAllParamsFromRegistry(&hw, &poll, &action, &maxCount, &cur), 1);
    EXPECT_EQ(hw, 600);
    EXPECT_EQ(poll, 700);
    EXPECT_EQ(stored("HWTimeout"), 600);
}

TEST_F(AsrParams, TheActionIsOneLetterWithoutItsNul)
{
    struct {
        int action;
        const char* line;
        const char* text;
    } cases[] = {{1, "TimeoutAction=c(1)r\r\n", "reset"},
                 {3, "TimeoutAction=c(1)c\r\n", "power cycle"},
                 {0, "TimeoutAction=c(1)n\r\n", "no action"}};
    for (const auto& c : cases) {
        ASSERT_EQ(AsrSetTimeoutAction(c.action, 0), 1);
        // Looks at the registry file itself, because a stored NUL would not show in a string read
        // back through the getter.
        EXPECT_NE(root.read(kRegistryFile).find(c.line), std::string::npos) << root.read(kRegistryFile);
        int back = -7;
        EXPECT_EQ(AsrGetTimeoutAction(&back), 1);
        EXPECT_EQ(back, c.action);
        // Exactly large enough for the longest text: "power cycle" has 11 characters and its NUL
        // makes 12.
        char text[12];
        ASSERT_EQ(getActionFullStr(back, text), 1);
        EXPECT_STREQ(text, c.text);
    }
}

TEST_F(AsrParams, AnInvalidStoredLetterFailsTheRead)
{
    // Three ways to be wrong: an unknown letter, a valid letter followed by a second one, and a
    // valid letter in upper case. The registry setter checks none of this, so each of them reaches
    // the read.
    for (const char* letter : {"x", "rr", "R"}) {
        ASSERT_EQ(AsrSetRegistryTimeoutAction(letter), 1);
        // Drops the lines of the previous turn, so the message looked for below has to come from
        // this letter.
        qxtest::LogCapture::lines().clear();
        int action = 5;
        EXPECT_EQ(AsrGetTimeoutAction(&action), 0) << letter;
        // Unlike the integer getters, which leave the caller's variable alone on failure, this one
        // overwrites the 5 with -1.
        EXPECT_EQ(action, -1);
        EXPECT_TRUE(qxtest::LogCapture::has(std::string("getActionFlag() - invalid action: ") + letter + "\n"));
    }
}

// An int32 value of another size is no value: a read of it fails.
TEST_F(AsrParams, AValueOfTheWrongSizeIsNotRead)
{
    ASSERT_EQ(SetRegData(key("HWTimeout").c_str(), "\x01\x02", 2), 0u);
    // 77 is a marker: the failed read must not touch it, not even with the two bytes that were
    // found.
    int v = 77;
    EXPECT_EQ(AsrGetHWtimeout(&v), 0);
    EXPECT_EQ(v, 77);
    EXPECT_TRUE(qxtest::LogCapture::has("AsrGetRegistryHWtimeout() - read error\n"));
}

TEST_F(AsrParams, WithoutARegistryTheDefaultsAreAnsweredAndStored)
{
    // cur starts at -1 because its default is 0: starting from 0, an output that was never written
    // would look right.
    int hw = 0, poll = 0, action = 0, maxCount = 0, cur = -1;
    ASSERT_EQ(AsrGetAllParamsFromRegistry(&hw, &poll, &action, &maxCount, &cur), 1);
    EXPECT_EQ(hw, 600);
    EXPECT_EQ(poll, 20);
    EXPECT_EQ(action, 1);
    EXPECT_EQ(maxCount, 1);
    EXPECT_EQ(cur, 0);
    EXPECT_EQ(stored("HWTimeout"), 600);
    EXPECT_EQ(stored("SWPollTime"), 20);
    EXPECT_EQ(stored("MaxConsecutiveASR"), 1);
    EXPECT_EQ(stored("CurConsecutiveASR"), 0);
    EXPECT_NE(root.read(kRegistryFile).find("TimeoutAction=c(1)r\r\n"), std::string::npos);
    const auto& lines = qxtest::LogCapture::lines();
    ASSERT_FALSE(lines.empty());
    // The first logged line names the time-out, so that is the first value whose read fails. The
    // missing values are still logged as read errors although the call as a whole succeeds.
    EXPECT_EQ(lines.front().second, "AsrGetRegistryHWtimeout() - read error\n");

    // Stored values are answered as they are, and nothing is rewritten.
    ASSERT_EQ(AsrSetRegistryHWtimeout(900), 1);
    // A current count of 4 lies above the stored maximum of 1 and is still answered unchanged: the
    // two are not compared on reading.
    ASSERT_EQ(AsrSetRegistryCurConsASR(4), 1);
    ASSERT_EQ(AsrGetAllParamsFromRegistry(&hw, &poll, &action, &maxCount, &cur), 1);
    EXPECT_EQ(hw, 900);
    EXPECT_EQ(cur, 4);
}

TEST_F(AsrParams, NullMessageIsZeroFilled)
{
    AGT_MSG msg;
    static_assert(sizeof msg == 8, "the request is 8 bytes");
    // Filling with 0xff first makes any byte that buildAsrMsg leaves unwritten show up in the
    // comparison.
    memset(&msg, 0xff, sizeof msg);
    // 7 is not a known message type, so the result is the null message: type 3 and the rest zero,
    // with the 1234 dropped. The expected bytes put the 3 first, as a little-endian machine stores
    // it.
    buildAsrMsg(&msg, 7, 1234);
    const unsigned char nullBytes[8] = {3, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(memcmp(&msg, nullBytes, 8), 0);
    buildAsrMsg(&msg, HWTIMEOUT_AGT_MSG, 900);
    EXPECT_EQ(msg.type, 0);
    EXPECT_EQ(msg.data.hwtimeout, 900);
}

// The service's side of one exchange: what it does with the request.
struct Exchange {
    const char* what;
    // Runs on the peer thread once the request has arrived. requester is the path the request came
    // from, and so the address to answer to.
    std::function<void(UnixDgramSocket& service, const std::string& requester)> answer;
    bool accepted;
    const char* message;   // logged when not accepted
};

class Exchanges : public AsrParams, public ::testing::WithParamInterface<Exchange> {};

TEST_P(Exchanges, OnlyTheServicesOwnAnswerStoresTheTimeout)
{
    const Exchange& c = GetParam();
    AsrSetAnswerTimeoutMs(700);
    ASSERT_EQ(AsrSetRegistryHWtimeout(600), 1);
    std::string servicePath = qxPath(kAsrServiceSocket);
    UnixDgramSocket service;
    ASSERT_TRUE(service.create(servicePath.c_str(), static_cast<int>(servicePath.size() + 1))) << service.get_error();
    AGT_MSG received;
    memset(&received, 0, sizeof received);
    int length = -1;
    std::string from;
    std::thread peer([&] {
        if (service.wait_msg(5, 0) != 0)
            return;
        length = service.recv_from(&received, sizeof received, &from);
        c.answer(service, from);
    });
    int rc = AsrSetHWtimeout(900, 1);
    peer.join();
    EXPECT_EQ(length, 8);
    EXPECT_EQ(received.type, HWTIMEOUT_AGT_MSG);
    EXPECT_EQ(received.data.hwtimeout, 900);
    EXPECT_EQ(from.rfind(qxPath(kClientSocketDir) + "/asragt.", 0), 0u) << from;
    EXPECT_EQ(qxtest::dirEntries(root.file(kClientSocketDir), "asragt."), std::vector<std::string>{})
        << "the requester's socket is removed after the exchange";
    if (c.accepted) {
        EXPECT_EQ(rc, 1);
        EXPECT_EQ(stored("HWTimeout"), 900);
    } else {
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(AsrLastFailure(), ASR_FAIL_SERVICE);
        EXPECT_EQ(stored("HWTimeout"), 600);
        EXPECT_TRUE(qxtest::LogCapture::has(c.message)) << c.message;
    }
}

// n is passed explicitly because the NUL is part of the answer: "QXASRSVC_OK" has 11 characters,
// so 12 bytes are the full answer and 11 a faulty one.
void answerWith(UnixDgramSocket& s, const std::string& to, const void* bytes, unsigned n)
{
    EXPECT_TRUE(s.send_to(to.c_str(), bytes, n)) << s.get_error();
}

INSTANTIATE_TEST_SUITE_P(
    Asr, Exchanges,
    ::testing::Values(Exchange{"answered",
                               [](UnixDgramSocket& s, const std::string& to) { answerWith(s, to, "QXASRSVC_OK", 12); },
                               true, ""},
                      Exchange{"no answer", [](UnixDgramSocket&, const std::string&) {}, false,
                               "CommunicateWithAsrSrvc() - no answer from the service within 700 ms\n"},
                      Exchange{"another text",
                               [](UnixDgramSocket& s, const std::string& to) { answerWith(s, to, "QXASRSVC_NO", 12); },
                               false, "CommunicateWithAsrSrvc() - service did not sent the apropriate msg\n"},
                      Exchange{"answer without its nul",
                               [](UnixDgramSocket& s, const std::string& to) { answerWith(s, to, "QXASRSVC_OK", 11); },
                               false, "CommunicateWithAsrSrvc() - service did not sent the apropriate msg\n"},
                      Exchange{"answer from a stranger",
                               [](UnixDgramSocket&, const std::string& to) {
                                   UnixDgramSocket stranger;
                                   std::string p = qxPath("/var/qxserver/stranger.socket");
                                   ASSERT_TRUE(stranger.create(p.c_str(), static_cast<int>(p.size() + 1)));
                                   answerWith(stranger, to, "QXASRSVC_OK", 12);
                               },
                               false, "CommunicateWithAsrSrvc() - no answer from the service within 700 ms\n"}),
    qxtest::NameByWhat());

TEST_F(AsrParams, WithoutTheServiceTheOldTimeoutStays)
{
    ASSERT_EQ(AsrSetRegistryHWtimeout(600), 1);
    qxtest::makeDirs(root.path() + "/var/qxserver");
    EXPECT_EQ(AsrSetHWtimeout(900, 1), 0);
    EXPECT_EQ(AsrLastFailure(), ASR_FAIL_SERVICE);
    EXPECT_EQ(stored("HWTimeout"), 600);
    EXPECT_TRUE(qxtest::LogCapture::has("CommunicateWithAsrSrvc() - could not send the request to " +
                                        qxPath(kAsrServiceSocket) + " (" + strerror(ENOENT) + ")\n"));
}

}   // namespace
