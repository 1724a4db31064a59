// The restart agent: its table, its answers from the registry and its sets,
// with a stand-in restart service on a thread of the test.
#include "asragt.h"

#include "agenttable.h"
#include "asrparams.h"
#include "qxpaths.h"
#include "qxtest.h"
#include "registry.h"
#include "rootpath.h"
#include "subtrees.h"
#include "tableprobe.h"
#include "unixdgram.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

const std::string MIB = QX_SUBTREE_QXASRAGT;

// Reads the registry directly instead of through the Asr getters, so a test sees what was really
// written. The odd start value makes a failed read stand out from the values the tests expect.
int stored(const char* name)
{
    int32_t v = -12345;
    std::string key = std::string(ASR_REG_SECTION) + "=" + name;
    EXPECT_EQ(GetRegData(key.c_str(), &v, sizeof v), 0u) << name;
    return v;
}

// Calls the agent's table inside the test process. Tests that need a service start one with serve,
// which runs on a thread and shares listener and request with the test.
class RestartAgent : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The object table is global and outlives a test, so it is emptied before the agent
        // registers its objects again.
        objects.clear();
        ASSERT_TRUE(loadObjects(AgentRequest()));
        qxtest::makeDirs(root.path() + "/var/qxserver");
    }
    void TearDown() override
    {
        // A std::thread destroyed while still joinable ends the program, so the thread is joined
        // even when a test returned early.
        if (service.joinable())
            service.join();
        // The answer time-out is not part of the fixture; one set by a test would otherwise carry
        // over to the next.
        AsrSetAnswerTimeoutMs(0);
    }

    // letter is the stored form of the action: "r" is shown as "reset" and "c" as "power cycle".
    void params(int hw, int poll, const char* letter, int maxCount, int cur)
    {
        ASSERT_EQ(AsrSetRegistryHWtimeout(hw), 1);
        ASSERT_EQ(AsrSetRegistrySWpollTime(poll), 1);
        ASSERT_EQ(AsrSetRegistryTimeoutAction(letter), 1);
        ASSERT_EQ(AsrSetRegistryMaxConsASR(maxCount), 1);
        ASSERT_EQ(AsrSetRegistryCurConsASR(cur), 1);
    }

    std::string get(const std::string& oid) { return qxtest::tableGet(oid); }
    std::string set(const std::string& oid, int v) { return qxtest::tableSet(oid, v); }

    // A stand-in for qxasrsvc that takes one request; answer says whether it answers.
    void serve(bool answer)
    {
        std::string path = qxPath(kAsrServiceSocket);
        // Replaces, and so closes, the listener of an earlier call. The thread of that call must
        // have been joined before, both for this and because a joinable std::thread cannot be
        // assigned to.
        listener.reset(new UnixDgramSocket);
        // Bound on the calling thread, so the name exists once serve returns and a set that
        // follows cannot come too early. The size counts the NUL.
        ASSERT_TRUE(listener->create(path.c_str(), static_cast<int>(path.size() + 1))) << listener->get_error();
        UnixDgramSocket* sock = listener.get();
        service = std::thread([this, sock, answer] {
            // The limit of 5 s keeps a later join from hanging when no request comes.
            if (sock->wait_msg(5, 0) != 0)
                return;
            std::string from;
            // A request is 8 bytes. recv_from returns the datagram's own length, so a longer one
            // is turned away too instead of passing as cut to size.
            if (sock->recv_from(&request, sizeof request, &from) != 8)
                return;
            if (answer)
                sock->send_to(from.c_str(), ASR_SERVICE_ANSWER, ASR_SERVICE_ANSWER_SIZE);
        });
    }

    qxtest::FixtureRoot root;
    qxtest::LogCapture capture;
    std::unique_ptr<UnixDgramSocket> listener;
    std::thread service;
    // Filled by the service thread; the test may read it only after joining that thread.
    AGT_MSG request = {};
};

TEST_F(RestartAgent, Table)
{
    params(600, 20, "r", 1, 0);
    qxtest::expectAgentTable(QX_SUBTREE_QXASRAGT, loadObjects);
}

TEST_F(RestartAgent, AnswersWhatTheRegistryHolds)
{
    // Five different values, none of them the usual start value, so that a getter reading the
    // wrong parameter is noticed. The two revision numbers are constants of the agent.
    params(900, 30, "c", 2, 1);
    struct {
        const char* arcs;
        const char* value;
    } cases[] = {{".1.1.0", "1"},   {".1.2.0", "0"},  {".2.1.0", "2"},          {".2.2.0", "1"},
                 {".2.3.0", "900"}, {".2.4.0", "30"}, {".2.5.0", "power cycle"}};
    for (const auto& c : cases)
        EXPECT_EQ(get(MIB + c.arcs), c.value) << c.arcs;
}

// The kick interval is the one the service kicks at: a stored poll time not
// below the time-out the service uses is replaced by the default there.
TEST_F(RestartAgent, TheKickIntervalIsTheOneTheServiceUses)
{
    // 599 is below 600 and is kept, while 600 is not and becomes 20. A stored 2000 is above the
    // 1800 maximum, so the default time-out is used in its place: 700 is not below that one, 500
    // is.
    struct {
        int hw, poll;   // stored; hw 0: no time-out stored
        const char* shown;
    } cases[] = {{600, 30, "30"},   {600, 599, "599"},  {600, 600, "20"}, {600, 700, "20"},
                 {2000, 700, "20"}, {2000, 500, "500"}, {0, 700, "20"},   {0, 30, "30"}};
    for (const auto& c : cases) {
        std::string key = std::string(ASR_REG_SECTION) + "=HWTimeout";
        // Done in every round, so that the time-out of the round before does not stay in force.
        ASSERT_EQ(SetRegData(key.c_str(), "", 0), 0u);   // no int32: unreadable
        if (c.hw != 0) {
            ASSERT_EQ(AsrSetRegistryHWtimeout(c.hw), 1);
        }
        ASSERT_EQ(AsrSetRegistrySWpollTime(c.poll), 1);
        EXPECT_EQ(get(MIB + ".2.4.0"), c.shown) << c.hw << " " << c.poll;
    }
}

// Missing values are not made up here: the get answers nothing.
TEST_F(RestartAgent, MissingValuesAnswerNothing)
{
    for (const char* arcs : {".2.1.0", ".2.2.0", ".2.3.0", ".2.4.0", ".2.5.0"})
        EXPECT_EQ(get(MIB + arcs), "<none>") << arcs;
    // The registry setter takes any letter; it is the getter that finds no text for "x" and
    // answers nothing.
    ASSERT_EQ(AsrSetRegistryTimeoutAction("x"), 1);
    EXPECT_EQ(get(MIB + ".2.5.0"), "<none>");
    EXPECT_EQ(get(MIB + ".1.1.0"), "1");
}

TEST_F(RestartAgent, RefusedSetsSayWhyAndStoreNothing)
{
    // The poll time of 400 is there for the third case: a time-out of 400 is within 300 to 1800
    // but not above the poll time, and is refused as well.
    params(600, 400, "r", 1, 0);
    struct {
        const char* arcs;
        int value;
        const char* answer;
    } cases[] = {{".2.3.0", 200, "wrong-value"},  {".2.3.0", 1801, "wrong-value"}, {".2.3.0", 400, "wrong-value"},
                 {".2.3.0", -600, "wrong-value"}, {".2.1.0", 11, "wrong-value"},   {".2.1.0", -1, "wrong-value"},
                 {".2.2.0", 0, "not-writable"},   {".2.4.0", 10, "not-writable"},  {".2.5.0", 0, "not-writable"},
                 {".1.1.0", 2, "not-writable"}};
    for (const auto& c : cases)
        EXPECT_EQ(set(MIB + c.arcs, c.value), c.answer) << c.arcs << " " << c.value;
    EXPECT_EQ(stored("HWTimeout"), 600);
    EXPECT_EQ(stored("MaxConsecutiveASR"), 1);
    EXPECT_TRUE(qxtest::LogCapture::has("Timeout out of range: [300-1800]\n"));
    EXPECT_EQ(qxtest::dirEntries(root.file(kClientSocketDir), "asragt."), std::vector<std::string>{})
        << "a refused set leaves no socket behind";
}

TEST_F(RestartAgent, TheRestartLimitIsStoredWithoutTheService)
{
    params(600, 20, "r", 1, 0);
    // 0 and 10 are the two ends of the allowed range. No service is started in this test, so
    // neither set can depend on one.
    EXPECT_EQ(set(MIB + ".2.1.0", 0), "");
    EXPECT_EQ(stored("MaxConsecutiveASR"), 0);
    EXPECT_EQ(set(MIB + ".2.1.0", 10), "");
    EXPECT_EQ(stored("MaxConsecutiveASR"), 10);
}

TEST_F(RestartAgent, TheTimeoutIsStoredOnlyOnceTheServiceTookIt)
{
    params(600, 20, "r", 1, 0);
    // No service at all.
    EXPECT_EQ(set(MIB + ".2.3.0", 1200), "commit-failed");
    EXPECT_EQ(stored("HWTimeout"), 600);

    // A service that takes the request and never answers.
    AsrSetAnswerTimeoutMs(300);
    // The thread takes the request and ends without answering, so the agent's wait runs out after
    // the 300 ms set above.
    serve(false);
    EXPECT_EQ(set(MIB + ".2.3.0", 1200), "commit-failed");
    service.join();
    EXPECT_EQ(stored("HWTimeout"), 600);
    EXPECT_TRUE(qxtest::LogCapture::has("CommunicateWithAsrSrvc() - no answer from the service within 300 ms\n"));

    serve(true);
    EXPECT_EQ(set(MIB + ".2.3.0", 1200), "");
    // The join makes the request written by the thread readable here, and shows that the service
    // was asked before the value was stored.
    service.join();
    EXPECT_EQ(request.type, HWTIMEOUT_AGT_MSG);
    EXPECT_EQ(request.data.hwtimeout, 1200);
    EXPECT_EQ(stored("HWTimeout"), 1200);
}

// The pass protocol as snmpd sees it, from the built program.
TEST_F(RestartAgent, PassProtocolAnswers)
{
    params(600, 20, "r", 1, 0);
    // -n on the subtree itself finds the first object, and after the last object it prints
    // nothing. The type is checked before the value, so "string" is refused although 3 would be a
    // valid limit. An accepted set prints nothing.
    struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"-n", MIB}, MIB + ".1.1.0\ninteger\n1\n"},
        {{"-n", MIB + ".2.5.0"}, ""},
        {{"-g", MIB + ".2.5.0"}, MIB + ".2.5.0\nstring\nreset\n"},
        {{"-s", MIB + ".2.1.0", "string", "3"}, "wrong-type\n"},
        {{"-s", MIB + ".2.2.0", "integer", "3"}, "not-writable\n"},
        {{"-s", MIB + ".2.3.0", "integer", "200"}, "wrong-value\n"},
        {{"-s", MIB + ".2.1.0", "integer", "4"}, ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {qxtest::builtProgram("qxasragt/qxasragt")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        qxtest::ProcessResult r = qxtest::runProcess(argv);
        EXPECT_EQ(r.out, c.out) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(r.err, "");
    }
    // Written by the separate agent process and read here, which shows that both use the same
    // registry.
    EXPECT_EQ(stored("MaxConsecutiveASR"), 4);
}

}   // namespace
