// The restart service against the simulated controller, in this process and
// on the test's own clock: each wait of the kick loop is a step of a script
// that moves the controller's clock on, hands the service a datagram or a
// stop signal, and looks at the watchdog meanwhile.
#include "asrsvc.h"

#include "asrparams.h"
#include "asrtest.h"
#include "daemonkit.h"
#include "qxmcuapi.h"
#include "qxmcusim.h"
#include "qxpaths.h"
#include "qxtest.h"
#include "registry.h"
#include "rootpath.h"
#include "unixdgram.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>

namespace {

using asrtest::params;

// Simulated time in milliseconds. Only the steps of a script and expiredBefore() move it on, so
// hours of watchdog time pass without any real waiting and each expiry falls at an exact moment.
int64_t fakeNow = 0;
int64_t fakeClock()
{
    return fakeNow;
}

// One wait of the loop: its descriptor and seconds, and what the script does.
typedef std::function<int(int fd, int seconds)> Step;
// The steps are used up in order, one for each wait of the service's loop. The wait after the last
// step ends the run, so a run that goes through its whole script records one wait more than the
// script has steps: three steps give four waits.
std::vector<Step> script;
size_t nextStep = 0;
std::vector<int> waitedSeconds;
std::vector<int> waitedFds;

// Stands in for the service's wait through asrSetWait(). A result of 1 tells the loop that a
// datagram can be read, 0 that the time ran out or a signal came. The arguments are recorded
// before the step runs, so the closing wait is counted too.
int scriptedWait(int fd, int seconds)
{
    waitedSeconds.push_back(seconds);
    waitedFds.push_back(fd);
    if (nextStep >= script.size()) {
        // The signal is recorded, not raised: the loop finds it just as it would find one noted by
        // a handler, and a script that is too short ends the run instead of hanging it.
        qxRecordSignal(SIGTERM);   // the script is over: stop as a manager would
        return 0;
    }
    return script[nextStep++](fd, seconds);
}

// The wait runs out: the controller's clock moves on by its seconds.
int timeOut(int, int seconds)
{
    // The controller's clock counts milliseconds: a wait of 20 s adds 20000. The cast comes first
    // so that the product is worked out in 64 bits.
    fakeNow += static_cast<int64_t>(seconds) * 1000;
    return 0;
}

// Reads the controller's stored state afresh at each call, so what a test holds is a snapshot: it
// has to ask again after the service has run on.
qxmcusim::Watchdog watchdog()
{
    qxmcusim::State s;
    EXPECT_EQ(qxmcusim::load(s), 0);
    return s.watchdog;
}

int stored(const char* name)
{
    // No test stores this value, so a read that fails cannot pass for a parameter that was found.
    int32_t v = -12345;
    std::string key = std::string(ASR_REG_SECTION) + "=" + name;
    EXPECT_EQ(GetRegData(key.c_str(), &v, sizeof v), 0u) << name;
    return v;
}

// Each test gets a file root of its own and starts the fake clock, the script and the records
// anew. These are globals of the process, as are the signal flags and running, so whatever one
// test left in them would steer the loop of the next.
class AsrService : public ::testing::Test {
protected:
    void SetUp() override
    {
        fakeNow = 5000000;
        qxmcusim::setClock(fakeClock);
        asrSetWait(scriptedWait);
        script.clear();
        nextStep = 0;
        waitedSeconds.clear();
        waitedFds.clear();
        qxClearSignals();
        running = 1;
        qxtest::makeDirs(root.path() + "/var/qxserver");
    }
    void TearDown() override
    {
        asrSetWait(nullptr);
        qxmcusim::setClock(nullptr);
        qxClearSignals();
        running = 1;
        // Signal dispositions belong to the process and outlive the test. The service leaves
        // SIGHUP ignored, for one, and later tests should not inherit that.
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        signal(SIGHUP, SIG_DFL);
    }

    // The previous boot ended by an expiry of the SMS/OS watchdog.
    void expiredBefore()
    {
        // Time-outs are given to the controller in tenths of a second, so 3000 is 300 s. The reset
        // starts the countdown, the clock then moves on by exactly 300000 ms, and the update,
        // which changes nothing itself, lets the simulator notice the expiry. The 3000 left behind
        // also differs from the 6000 that the tests expect after arming, which shows that the
        // service programmed its own value.
        ASSERT_EQ(RetryMMC_OpenDevice(), 0);
        ASSERT_EQ(MMC_SetOSWatchdogTimer(4, 1, 0, 0, 3000), 0);
        ASSERT_EQ(MMC_ResetOSWatchdogTimer(), 0);
        ASSERT_EQ(RetryMMC_CloseDevice(), 0);
        fakeNow += 300000;
        ASSERT_EQ(qxmcusim::update([](qxmcusim::State&, int64_t) { return false; }), 0);
        ASSERT_EQ(watchdog().flags, MMC_WATCHDOG_EXPIRED_SMS_OS);
    }

    qxtest::FixtureRoot root;
    qxtest::LogCapture capture;
};

// The watchdog as the first wait finds it: armed by the start.
struct Armed {
    // The start values are ones that the tests do not expect of an armed watchdog, so a step that
    // never ran fails the checks.
    bool running = false;
    int action = -1;
    int initial = -1;
    int flags = -1;
};

// Makes a step that copies the watchdog into *seen and then lets the wait run out. The step keeps
// the pointer, so the target has to live until asrServiceRun() has returned.
Step lookAt(Armed* seen)
{
    return [seen](int fd, int seconds) {
        qxmcusim::Watchdog wd = watchdog();
        seen->running = wd.running;
        seen->action = wd.action;
        seen->initial = wd.initial;
        seen->flags = wd.flags;
        return timeOut(fd, seconds);
    };
}

struct ArmCase {
    const char* what;
    bool expired;   // the flag is set at start
    int maxCount, cur;
    int action;        // the stored action
    int armedAction;   // what the watchdog runs with
    int curAfter;
};

class Arming : public AsrService, public ::testing::WithParamInterface<ArmCase> {};

// The look happens in the first wait, so it shows what the start alone has programmed, before any
// message could change it. The stored 600 s must appear as 6000 tenths, and the first wait must
// last the stored 20 s.
TEST_P(Arming, TheExpiryFlagCountsTheRowAndSuspendsTheActionAtItsLimit)
{
    const ArmCase& c = GetParam();
    params(600, 20, c.action, c.maxCount, c.cur);
    if (c.expired)
        expiredBefore();
    Armed seen;
    script = {lookAt(&seen)};
    EXPECT_EQ(asrServiceRun(), 0);
    EXPECT_TRUE(seen.running);
    EXPECT_EQ(seen.action, c.armedAction);
    EXPECT_EQ(seen.initial, 6000);
    EXPECT_EQ(seen.flags, 0) << "the arming clears the SMS/OS flag";
    EXPECT_EQ(stored("CurConsecutiveASR"), c.curAfter);
    EXPECT_EQ(waitedSeconds.front(), 20);
}

INSTANTIATE_TEST_SUITE_P(Asr, Arming,
                         ::testing::Values(ArmCase{"flag clear", false, 1, 0, 1, 1, 0},
                                           ArmCase{"flag clear ends the row", false, 1, 3, 3, 3, 0},
                                           ArmCase{"flag set max 1", true, 1, 0, 1, 0, 1},
                                           ArmCase{"flag set below max", true, 3, 1, 3, 3, 2},
                                           ArmCase{"flag set max 0", true, 0, 5, 1, 1, 6}),
                         qxtest::NameByWhat());

// The count belongs to a boot: a restart of the service within it (after a
// crash, a restart by the service manager) keeps what its first start
// decided, although that start cleared the flag that told it.
TEST_F(AsrService, ARestartWithinABootKeepsTheCountAndTheSuspendedAction)
{
    params(600, 20, 1, 2, 0);
    struct Start {
        const char* what;
        const char* boot;   // the boot identity the start finds
        bool expired;       // the boot before it ended by an expiry
        int curAfter;
        int armedAction;
    } starts[] = {
        {"first expiry", "8c0a2b9e-0001", true, 1, 1},
        {"second expiry reaches the limit", "8c0a2b9e-0002", true, 2, 0},
        {"restart in the same boot", "8c0a2b9e-0002", false, 2, 0},
        {"expiry in the same boot restarted nothing", "8c0a2b9e-0002", true, 2, 0},
        {"a boot without expiry ends the row", "8c0a2b9e-0003", false, 0, 1},
        {"restart after it", "8c0a2b9e-0003", false, 0, 1},
    };
    for (const Start& st : starts) {
        root.write(kBootIdFile, std::string(st.boot) + "\n");
        if (st.expired)
            expiredBefore();
        Armed seen;
        script = {lookAt(&seen)};
        nextStep = 0;
        qxClearSignals();
        running = 1;
        EXPECT_EQ(asrServiceRun(), 0) << st.what;
        EXPECT_EQ(stored("CurConsecutiveASR"), st.curAfter) << st.what;
        EXPECT_EQ(seen.action, st.armedAction) << st.what;
        EXPECT_EQ(seen.flags, 0) << st.what;
        EXPECT_FALSE(watchdog().running) << st.what << ": SIGTERM disarms";
    }
}

// A test requester: bound like the agent's socket, it sends raw datagrams.
class Requester {
public:
    Requester() : path(qxPath("/tmp/asragt.requester")), own(new UnixDgramSocket)
    {
        EXPECT_TRUE(own->create(path.c_str(), static_cast<int>(path.size() + 1))) << own->get_error();
        own->set_nonblocking_mode();
    }
    // Gives up as a requester whose wait ran out: closes and removes its
    // socket; nothing can be answered any more.
    void giveUp()
    {
        own.reset(new UnixDgramSocket);
        EXPECT_FALSE(qxtest::datagramListening(path));
    }
    Step send(const void* bytes, unsigned n)
    {
        std::string data(static_cast<const char*>(bytes), n);
        return [this, data](int, int) {
            EXPECT_TRUE(
                own->send_to(qxPath(kAsrServiceSocket).c_str(), data.data(), static_cast<unsigned>(data.size())))
                << own->get_error();
            return 1;
        };
    }
    Step message(int type, int value)
    {
        AGT_MSG m;
        memset(&m, 0, sizeof m);
        m.type = type;
        m.data.hwtimeout = value;
        return send(&m, sizeof m);
    }
    // Answers received so far.
    int answers()
    {
        int n = 0;
        char buf[64];
        std::string from;
        int len;
        while ((len = own->recv_from(buf, sizeof buf, &from)) >= 0) {
            EXPECT_EQ(len, 12);
            EXPECT_STREQ(buf, "QXASRSVC_OK");
            EXPECT_EQ(from, qxPath(kAsrServiceSocket));
            ++n;
        }
        return n;
    }
    std::string path;
    std::unique_ptr<UnixDgramSocket> own;
};

// The expected time-out is in tenths of a second and the expected wait in seconds, so an accepted
// 900 shows as 9000. A refused value leaves 6000, action 1 and a wait of 20, as stored at the
// start.
struct MessageCase {
    const char* what;
    int type, value;
    bool answered;
    int initialAfter, actionAfter, waitAfter;   // what the next kick programs and waits
    const char* logged;
};

class Messages : public AsrService, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(Messages, OnlyValuesInRangeAreAppliedAndAnswered)
{
    const MessageCase& c = GetParam();
    params(600, 20, 1, 1, 0);
    Requester agent;
    Armed after;
    int answered = -1;
    // The message arrives in the second wait, and its answer and its effect can be seen in the
    // third. That is why the answers are read here and the poll time is checked at
    // waitedSeconds[2].
    script = {timeOut, agent.message(c.type, c.value), [&](int fd, int seconds) {
                  answered = agent.answers();
                  return lookAt(&after)(fd, seconds);
              }};
    EXPECT_EQ(asrServiceRun(), 0);
    EXPECT_EQ(answered, c.answered ? 1 : 0);
    EXPECT_EQ(after.initial, c.initialAfter);
    EXPECT_EQ(after.action, c.actionAfter);
    ASSERT_GE(waitedSeconds.size(), 3u);
    EXPECT_EQ(waitedSeconds[2], c.waitAfter);
    EXPECT_TRUE(qxtest::LogCapture::has(LOG_DAEMON | LOG_WARNING, c.logged)) << c.logged;
    // The requester stores what the service took, never the service.
    EXPECT_EQ(stored("HWTimeout"), 600);
    EXPECT_EQ(stored("SWPollTime"), 20);
}

INSTANTIATE_TEST_SUITE_P(
    Asr, Messages,
    ::testing::Values(MessageCase{"timeout 900", HWTIMEOUT_AGT_MSG, 900, true, 9000, 1, 20, "New hwtimeout = 900\n"},
                      MessageCase{"timeout 200", HWTIMEOUT_AGT_MSG, 200, false, 6000, 1, 20,
                                  "asrKickTimer() - refused hwtimeout 200 (300..1800, above the poll time 20)\n"},
                      MessageCase{"timeout 1801", HWTIMEOUT_AGT_MSG, 1801, false, 6000, 1, 20,
                                  "asrKickTimer() - refused hwtimeout 1801 (300..1800, above the poll time 20)\n"},
                      MessageCase{"poll 45", SWPOLLTIME_AGT_MSG, 45, true, 6000, 1, 45, "New polltime = 45\n"},
                      MessageCase{"poll equal to timeout", SWPOLLTIME_AGT_MSG, 600, false, 6000, 1, 20,
                                  "asrKickTimer() - refused polltime 600 (0 or below the hwtimeout 600)\n"},
                      MessageCase{"poll negative", SWPOLLTIME_AGT_MSG, -1, false, 6000, 1, 20,
                                  "asrKickTimer() - refused polltime -1 (0 or below the hwtimeout 600)\n"},
                      MessageCase{"action 3", ACTION_AGT_MSG, 3, true, 6000, 3, 20, "New action = 3\n"},
                      MessageCase{"action 2", ACTION_AGT_MSG, 2, false, 6000, 1, 20,
                                  "asrKickTimer() - refused action 2 (0, 1 or 3)\n"}),
    qxtest::NameByWhat());

TEST_F(AsrService, NullMessagesAndMalformedDatagramsGetNoAnswer)
{
    params(600, 20, 1, 1, 0);
    Requester agent;
    AGT_MSG nine[2];
    memset(nine, 0, sizeof nine);
    int answered = -1;
    // An unnamed sender cannot be answered.
    Step unnamed = [](int, int) {
        int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
        struct sockaddr_un addr = qxtest::unixAddress(qxPath(kAsrServiceSocket));
        AGT_MSG m;
        memset(&m, 0, sizeof m);
        m.data.hwtimeout = 900;
        EXPECT_EQ(sendto(fd, &m, sizeof m, 0, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr), 8);
        close(fd);
        return 1;
    };
    Armed after;
    script = {agent.message(NULL_MSG, 900),
              agent.message(7, 900),
              agent.send(nine, 9),
              agent.send(nine, 4),
              unnamed,
              [&](int fd, int seconds) {
                  answered = agent.answers();
                  return lookAt(&after)(fd, seconds);
              }};
    EXPECT_EQ(asrServiceRun(), 0);
    EXPECT_EQ(answered, 0);
    EXPECT_EQ(after.initial, 6000);
    EXPECT_TRUE(qxtest::LogCapture::has("asrKickTimer() - dropped a datagram of 9 bytes from " + agent.path + "\n"));
    EXPECT_TRUE(qxtest::LogCapture::has("asrKickTimer() - dropped a datagram of 8 bytes from an unnamed socket\n"));
}

// A requester that gave up answered "nothing changed": its request, still
// queued when the service comes to it, must not take effect afterwards.
struct LateCase {
    const char* what;
    std::function<void(Requester& agent)> meanwhile;   // between the send and the service's turn
    const char* logged;                                // before the requester's path
    const char* loggedAfter;                           // after it
};

class LateRequests : public AsrService, public ::testing::WithParamInterface<LateCase> {};

TEST_P(LateRequests, ARequestItsRequesterGaveUpOnIsNeverApplied)
{
    const LateCase& c = GetParam();
    params(600, 20, 1, 1, 0);
    asrSetRequestMaxAgeMs(200);
    Requester agent;
    Step send = agent.message(HWTIMEOUT_AGT_MSG, 900);
    Armed after;
    int answered = -1;
    script = {timeOut,
              [&](int fd, int seconds) {
                  send(fd, seconds);
                  c.meanwhile(agent);
                  return 1;
              },
              [&](int fd, int seconds) {
                  answered = agent.answers();
                  return lookAt(&after)(fd, seconds);
              },
              lookAt(&after)};
    EXPECT_EQ(asrServiceRun(), 0);
    asrSetRequestMaxAgeMs(0);
    EXPECT_EQ(answered, 0);
    EXPECT_EQ(after.initial, 6000) << "the kicks keep the old time-out";
    EXPECT_FALSE(qxtest::LogCapture::has("New hwtimeout = 900\n"));
    bool logged = false;
    for (const auto& line : qxtest::LogCapture::lines()) {
        const std::string head = std::string(c.logged) + agent.path;
        logged = logged ||
                 (line.second.rfind(head, 0) == 0 && line.second.find(c.loggedAfter, head.size()) != std::string::npos);
    }
    EXPECT_TRUE(logged) << c.logged << agent.path << "..." << c.loggedAfter;
}

INSTANTIATE_TEST_SUITE_P(
    Asr, LateRequests,
    ::testing::Values(LateCase{"requester gone", [](Requester& agent) { agent.giveUp(); },
                               "asrKickTimer() - request of ", " not applied: its requester is gone\n"},
                      LateCase{"queued longer than the requester waits", [](Requester&) { usleep(400000); },
                               "asrKickTimer() - dropped a request of ", " ms: its requester has given up\n"}),
    qxtest::NameByWhat());

TEST_F(AsrService, PollTimeZeroIsAnsweredThenTheWatchdogStops)
{
    params(600, 20, 1, 1, 0);
    Requester agent;
    script = {agent.message(SWPOLLTIME_AGT_MSG, 0)};
    EXPECT_EQ(asrServiceRun(), 0);
    // The answer waits in the agent's own queue, so it can still be read after the service has
    // removed its socket.
    EXPECT_EQ(agent.answers(), 1);
    EXPECT_EQ(waitedSeconds.size(), 1u) << "the loop ends after the answer";
    qxmcusim::Watchdog wd = watchdog();
    EXPECT_FALSE(wd.running);
    EXPECT_EQ(wd.action, 0);
    EXPECT_EQ(wd.initial, 6000);
    EXPECT_FALSE(root.exists(kAsrServiceSocket)) << "the socket file goes with the loop";
    EXPECT_FALSE(qxtest::LogCapture::has("service exiting...\n"));
}

TEST_F(AsrService, AStoredPollTimeOfZeroArmsThenStops)
{
    params(600, 0, 1, 1, 0);
    EXPECT_EQ(asrServiceRun(), 0);
    EXPECT_TRUE(waitedSeconds.empty());
    qxmcusim::Watchdog wd = watchdog();
    // The single reset is the one that arms the watchdog. With a poll time of 0 the service never
    // waits or kicks again, and it stops the watchdog before it returns, since nobody would keep
    // it from expiring.
    EXPECT_EQ(wd.resets, 1u) << "armed once";
    EXPECT_FALSE(wd.running);
    EXPECT_EQ(wd.action, 0);
    EXPECT_TRUE(qxtest::LogCapture::has("main() - SWPollTime 0: the watchdog is not kicked, the service ends\n"));
}

TEST_F(AsrService, AStopSignalDisarmsTheWatchdogAndLogsWhy)
{
    params(900, 30, 3, 1, 0);
    Armed seen;
    // The second step returns 0, just like a time-out, so the loop has to look at the recorded
    // signals to learn that it should stop.
    script = {lookAt(&seen), [](int, int) {
                  qxRecordSignal(SIGINT);
                  return 0;
              }};
    EXPECT_EQ(asrServiceRun(), 0);
    EXPECT_EQ(seen.initial, 9000);
    EXPECT_EQ(seen.action, 3);
    EXPECT_EQ(waitedSeconds.size(), 2u);
    qxmcusim::Watchdog wd = watchdog();
    EXPECT_FALSE(wd.running);
    EXPECT_EQ(wd.action, 0);
    // Stopping programs a time-out of its own: the watchdog ran with 9000 and is left with 6000
    // and action 0.
    EXPECT_EQ(wd.initial, 6000);
    EXPECT_TRUE(qxtest::LogCapture::has(LOG_DAEMON | LOG_INFO, "Signal SIGINT received\n"));
    EXPECT_TRUE(qxtest::LogCapture::has(LOG_DAEMON | LOG_WARNING, "service exiting...\n"));
    // signal() returns the disposition it replaces, so this one call both checks that SIGHUP was
    // ignored and puts the default back.
    EXPECT_EQ(signal(SIGHUP, SIG_DFL), SIG_IGN) << "a stray SIGHUP must not end the service";
}

// Kicks on time keep the machine up for as long as the service runs.
TEST_F(AsrService, KicksOnTimeNeverLetTheWatchdogExpire)
{
    // The tightest pair the rules allow: the lowest time-out and a poll time one second below it.
    // Each kick comes with 1 s to spare, and 50 waits of 299 s cover 14950 simulated seconds.
    params(300, 299, 1, 1, 0);
    for (int i = 0; i < 50; ++i)
        script.push_back(timeOut);
    EXPECT_EQ(asrServiceRun(), 0);
    qxmcusim::State s;
    ASSERT_EQ(qxmcusim::load(s), 0);
    EXPECT_EQ(s.expiries, 0u);
    EXPECT_GE(s.watchdog.resets, 50u);
}

// Without its socket the service still kicks: it only cannot take changes.
TEST_F(AsrService, WithoutItsSocketTheServiceKicksOn)
{
    params(600, 20, 1, 1, 0);
    qxtest::makeDirs(root.file(kAsrServiceSocket));   // a directory where the socket belongs
    script = {timeOut, timeOut, timeOut};
    EXPECT_EQ(asrServiceRun(), 0);
    ASSERT_EQ(waitedFds.size(), 4u);
    // Without a socket the wait gets descriptor -1 and serves only as a timer between kicks.
    EXPECT_EQ(waitedFds[0], -1);
    EXPECT_TRUE(qxtest::LogCapture::has("asrKickTimer() - " + std::string(UDClassname) +
                                        " can't bind an address to the socket (" + strerror(EADDRINUSE) + ")\n"));
    EXPECT_TRUE(qxtest::LogCapture::has("asrKickTimer() - kicking on without taking parameter changes\n"));
    qxmcusim::State s;
    ASSERT_EQ(qxmcusim::load(s), 0);
    EXPECT_EQ(s.expiries, 0u);
    EXPECT_GE(s.watchdog.resets, 4u);
}

TEST_F(AsrService, StoredValuesOutOfRangeAreNotProgrammed)
{
    // The checks build on each other: 5 is replaced by 600 first, and the poll time of 700 is then
    // measured against that 600 and not against the stored 5. A poll time of 20 takes its place.
    params(5, 700, 1, 11, -2);
    Armed seen;
    script = {lookAt(&seen)};
    EXPECT_EQ(asrServiceRun(), 0);
    EXPECT_EQ(seen.initial, 6000);
    EXPECT_EQ(waitedSeconds.front(), 20);
    EXPECT_TRUE(qxtest::LogCapture::has("main() - stored HWTimeout 5 out of range [300-1800], using 600\n"));
    EXPECT_TRUE(qxtest::LogCapture::has("main() - stored SWPollTime 700 not below the HW timeout 600, using 20\n"));
    EXPECT_TRUE(qxtest::LogCapture::has("main() - stored MaxConsecutiveASR 11 out of range [0-10], using 1\n"));
}

TEST_F(AsrService, AControllerThatCannotBeArmedEndsTheStartWithStatus1)
{
    params(600, 20, 1, 1, 0);
    qxmcusim::State s;
    s.failures = qxmcusim::FAIL_WD_RESET;
    ASSERT_EQ(qxmcusim::store(s), 0);
    EXPECT_EQ(asrServiceRun(), 1);
    EXPECT_TRUE(waitedSeconds.empty());
    EXPECT_TRUE(qxtest::LogCapture::has("MMC_ResetOSWatchdogTimer() - failed (MMC error code = 5)\n"));
    EXPECT_TRUE(qxtest::LogCapture::has("CheckStartMMCAsrTimer failed\n"));
    EXPECT_TRUE(qxtest::LogCapture::has("InitMMCAsrTimer() failed \n"));
    EXPECT_EQ(watchdog().action, 0) << "stopped with action 0";
}

// No controller at all: the service ends with the status that keeps the
// service manager from starting it again and again.
TEST_F(AsrService, WithoutAControllerTheServiceEndsForGood)
{
    params(600, 20, 1, 1, 0);
    qxmcusim::State s;
    s.present = false;
    ASSERT_EQ(qxmcusim::store(s), 0);
    EXPECT_EQ(asrServiceRun(), QX_EXIT_NO_HARDWARE);
    EXPECT_TRUE(waitedSeconds.empty());
    EXPECT_TRUE(qxtest::LogCapture::has("IsMMCMachine() - this is not an MMC machine\n"));
}

// A kick that fails is logged and the loop goes on; once the controller
// answers again the kicks keep the machine up.
TEST_F(AsrService, FailedKicksAreLoggedAndTheLoopGoesOn)
{
    params(600, 20, 1, 1, 0);
    // The state is loaded, changed in one field and stored back. Storing a fresh state would wipe
    // the armed watchdog, and the test would then see a controller that forgot its settings, not a
    // failing kick.
    Step breakKicks = [](int fd, int seconds) {
        qxmcusim::State s;
        EXPECT_EQ(qxmcusim::load(s), 0);
        s.failures = qxmcusim::FAIL_WD_RESET;
        EXPECT_EQ(qxmcusim::store(s), 0);
        return timeOut(fd, seconds);
    };
    Step mendKicks = [](int fd, int seconds) {
        qxmcusim::State s;
        EXPECT_EQ(qxmcusim::load(s), 0);
        s.failures = 0;
        EXPECT_EQ(qxmcusim::store(s), 0);
        return timeOut(fd, seconds);
    };
    // A kick that fails must not leave the watchdog stopped: it runs on
    // and would still restart a machine that hangs now.
    bool ranThrough = false;
    Step look = [&](int fd, int seconds) {
        ranThrough = watchdog().running;
        return timeOut(fd, seconds);
    };
    script = {breakKicks, look, mendKicks, timeOut};
    EXPECT_EQ(asrServiceRun(), 0);
    // Four scripted waits and the closing one: no failed kick cut the loop short.
    EXPECT_EQ(waitedSeconds.size(), 5u);
    EXPECT_TRUE(ranThrough);
    EXPECT_TRUE(qxtest::LogCapture::has("MMC_ResetOSWatchdogTimer() - failed (MMC error code = 5)\n"));
}

// A controller that lost its settings (its own reset) is programmed anew.
TEST_F(AsrService, AControllerThatForgotTheWatchdogIsProgrammedAgain)
{
    // Time-out 900 and action 3 differ from the 600 and 1 used elsewhere, so the values found
    // afterwards must come from the service's parameters.
    params(900, 20, 3, 1, 0);
    Step forget = [](int fd, int seconds) {
        qxmcusim::State s;
        EXPECT_EQ(qxmcusim::load(s), 0);
        // The whole watchdog goes back to its initial state during one wait, and the very next
        // kick has to bring it back, since the look comes in the following wait.
        s.watchdog = qxmcusim::Watchdog();
        EXPECT_EQ(qxmcusim::store(s), 0);
        return timeOut(fd, seconds);
    };
    Armed after;
    script = {forget, lookAt(&after)};
    EXPECT_EQ(asrServiceRun(), 0);
    EXPECT_TRUE(after.running);
    EXPECT_EQ(after.initial, 9000);
    EXPECT_EQ(after.action, 3);
}

}   // namespace
