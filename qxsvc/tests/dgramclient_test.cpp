// The agents' datagram client against a service socket of the test, answered
// from a thread: what goes out, which answers count, how long it waits and
// what it leaves behind.
#include "dgramclient.h"

#include "qxpaths.h"
#include "qxtest.h"
#include "rootpath.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const char SERVICE[] = "/var/qxserver/test.socket";

long long msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

std::string bytes(const void* data, size_t length)
{
    return std::string(static_cast<const char*>(data), length);
}

std::string int32Bytes(int32_t value)
{
    return bytes(&value, sizeof value);
}

// A datagram to send back; from null sends it from a socket bound to no name.
struct Answer {
    CEventLogSocket* from;
    std::string data;
};

void sendFrom(CEventLogSocket* from, const std::string& data, const struct sockaddr_un& to)
{
    const struct sockaddr* address = reinterpret_cast<const struct sockaddr*>(&to);
    if (from != nullptr) {
        from->Write(data.data(), static_cast<int>(data.size()), address, sizeof to);
        return;
    }
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    if (sendto(fd, data.data(), data.size(), 0, address, sizeof to) < 0)
        ADD_FAILURE() << "unnamed send failed (errno=" << errno << ")";
    close(fd);
}

class ServiceClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.Create(qxPath(SERVICE).c_str()));
        service.SetTimeout(5000);
        ASSERT_TRUE(stranger.Create(root.file("/var/qxserver/stranger.socket").c_str()));
        // Its name starts with the service's: only the whole name counts.
        ASSERT_TRUE(lookalike.Create((qxPath(SERVICE) + "2").c_str()));
    }

    void TearDown() override
    {
        if (server.joinable())
            server.join();
    }

    // On a thread: takes `datagrams` datagrams of one request from the
    // service socket, keeps them in `received`, then sends the answers to
    // their sender in order.
    void serve(int datagrams, std::vector<Answer> answers)
    {
        server = std::thread([this, datagrams, answers] {
            struct sockaddr_un from;
            memset(&from, 0, sizeof from);
            for (int i = 0; i < datagrams; ++i) {
                char buffer[1024];
                int length = sizeof buffer;
                int fromLength = sizeof from;
                if (!service.Read(buffer, &length, reinterpret_cast<struct sockaddr*>(&from), &fromLength))
                    return;
                received.push_back(bytes(buffer, static_cast<size_t>(length)));
            }
            for (const Answer& a : answers)
                sendFrom(a.from, a.data, from);
        });
    }

    void finish()
    {
        if (server.joinable())
            server.join();
    }

    qxtest::FixtureRoot root;
    qxtest::LogCapture logs;
    CEventLogSocket service;
    CEventLogSocket stranger;
    CEventLogSocket lookalike;
    std::thread server;
    std::vector<std::string> received;
};

TEST_F(ServiceClientTest, TheCommandAndEachArgumentTravelAsDatagramsOfTheirOwn)
{
    CServiceClient client(SERVICE, "qxtest");
    serve(5, {{&service, int32Bytes(7)}});
    int32_t reply = 0;
    ASSERT_TRUE(client.RequestInt(26, {42, "abc", -1, ""}, &reply));
    finish();
    EXPECT_EQ(reply, 7);
    const std::vector<std::string> expected = {int32Bytes(26), int32Bytes(42), std::string("abc", 4), int32Bytes(-1),
                                               std::string(1, '\0')};
    EXPECT_EQ(received, expected);
}

TEST_F(ServiceClientTest, SeveralRequestsGoOutBeforeTheFirstAnswerIsAwaited)
{
    CServiceClient client(SERVICE, "qxtest");
    client.SetTimeout(2000);
    // The service answers only once it holds every datagram of both.
    serve(3, {{&service, int32Bytes(5)}, {&stranger, int32Bytes(77)}, {&service, int32Bytes(-9)}});
    int32_t replies[2] = {1, 1};
    ASSERT_TRUE(client.RequestInts({{5, {}}, {8, {3}}}, replies));
    finish();
    EXPECT_EQ(replies[0], 5);
    EXPECT_EQ(replies[1], -9);
    const std::vector<std::string> expected = {int32Bytes(5), int32Bytes(8), int32Bytes(3)};
    EXPECT_EQ(received, expected);

    // A short first answer fails both; the second, arriving after it, is
    // never taken for the answer of the next request.
    serve(2, {{&service, "ab"}, {&service, int32Bytes(4)}});
    replies[0] = replies[1] = 1;
    EXPECT_FALSE(client.RequestInts({{1, {}}, {2, {}}}, replies));
    finish();
    EXPECT_EQ(replies[0], 0);
    EXPECT_EQ(replies[1], 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    serve(1, {{&service, int32Bytes(11)}});
    int32_t value = 0;
    ASSERT_TRUE(client.RequestInt(3, {}, &value));
    finish();
    EXPECT_EQ(value, 11);

    // The second answer never comes: nothing counts, within the time-out.
    client.SetTimeout(200);
    serve(2, {{&service, int32Bytes(6)}});
    replies[0] = replies[1] = 1;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.RequestInts({{1, {}}, {2, {}}}, replies));
    EXPECT_LT(msSince(start), 1000);
    finish();
    EXPECT_EQ(replies[0], 0);
    EXPECT_EQ(replies[1], 0);
}

// A count and a text cell in one wait: both requests go out first, and
// the text keeps to the rules of a text answer.
TEST_F(ServiceClientTest, AnIntegerAndATextShareOneWait)
{
    struct Case {
        std::vector<Answer> answers;
        bool ok;
        int32_t value;
        std::string text;
    };
    const Case cases[] = {
        {{{&service, int32Bytes(30)}, {&stranger, "zz"}, {&service, std::string("S29\0x", 5)}}, true, 30, "S29"},
        {{{&service, int32Bytes(2)}, {&service, "abcdefgh"}}, true, 2, "abcd"},   // cut to the buffer
        {{{&service, int32Bytes(2)}, {&service, std::string(1, '\0')}}, true, 2, ""},
        {{{&service, int32Bytes(2)}, {&service, ""}}, false, 0, ""},   // no text
        {{{&service, "ab"}, {&service, "late"}}, false, 0, ""},        // short integer
        {{{&service, int32Bytes(2)}}, false, 0, ""},                   // the text never comes
    };
    CServiceClient client(SERVICE, "qxtest");
    for (const Case& c : cases) {
        client.Close();   // a missing answer makes the service unreachable for the run
        client.SetTimeout(300);
        serve(3, c.answers);
        int32_t value = 77;
        char text[5];
        memset(text, '#', sizeof text);
        int length = -1;
        bool ok = client.RequestIntAndText({7, {}}, 14, {29}, &value, text, sizeof text, &length);
        finish();
        EXPECT_EQ(ok, c.ok) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(std::string(text), c.text);
        EXPECT_EQ(length, static_cast<int>(c.text.size()));
        const std::vector<std::string> expected = {int32Bytes(7), int32Bytes(14), int32Bytes(29)};
        EXPECT_EQ(received, expected);
        received.clear();
    }
    // A late text answer is never taken for the answer of the next request.
    client.Close();
    client.SetTimeout(2000);
    serve(3, {{&service, "ab"}, {&service, "late"}});
    int32_t value = 0;
    char text[8];
    EXPECT_FALSE(client.RequestIntAndText({7, {}}, 14, {0}, &value, text, sizeof text));
    finish();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    received.clear();
    serve(1, {{&service, int32Bytes(11)}});
    ASSERT_TRUE(client.RequestInt(3, {}, &value));
    finish();
    EXPECT_EQ(value, 11);
}

TEST_F(ServiceClientTest, ARequestWithABadArgumentSendsNothing)
{
    CServiceClient client(SERVICE, "qxtest");
    const char* missing = nullptr;
    EXPECT_FALSE(client.Send(3, {1, missing}));
    // Nothing went, and the service is not taken for unreachable.
    service.SetTimeout(50);
    char buffer[8];
    int length = sizeof buffer;
    EXPECT_FALSE(service.Read(buffer, &length, nullptr, nullptr));
    service.SetTimeout(5000);
    serve(1, {{&service, "yes"}});
    char text[8];
    EXPECT_TRUE(client.RequestText(1, {}, text, sizeof text));
    EXPECT_STREQ(text, "yes");
}

TEST_F(ServiceClientTest, OnlyTheServicesOwnSocketIsAnswered)
{
    CServiceClient client(SERVICE, "qxtest");
    serve(1, {{&stranger, "forged"}, {&lookalike, "lookalike"}, {nullptr, "unnamed"}, {&service, "real"}});
    char text[32];
    int length = -1;
    ASSERT_TRUE(client.RequestText(4, {}, text, sizeof text, &length));
    finish();
    EXPECT_STREQ(text, "real");
    EXPECT_EQ(length, 4);
    int dropped = 0;
    for (const auto& line : qxtest::LogCapture::lines())
        dropped += line.second.find("Reply from a stranger dropped") != std::string::npos;
    EXPECT_EQ(dropped, 3);
}

TEST_F(ServiceClientTest, AStaleAnswerIsNeverTakenForTheNextOne)
{
    CServiceClient client(SERVICE, "qxtest");
    serve(1, {{&service, "first"}, {&service, "late"}});
    char text[32];
    ASSERT_TRUE(client.RequestText(1, {}, text, sizeof text));
    finish();
    EXPECT_STREQ(text, "first");
    // "late" waits in the client's queue now.
    serve(1, {{&service, "second"}});
    ASSERT_TRUE(client.RequestText(2, {}, text, sizeof text));
    EXPECT_STREQ(text, "second");
}

TEST_F(ServiceClientTest, TheTimeOutHoldsAgainstStrangersAndIsWaitedOutOncePerRun)
{
    CServiceClient client(SERVICE, "qxtest");
    client.SetTimeout(300);
    ASSERT_TRUE(client.Send(0));   // opens the socket
    struct sockaddr_un to;
    memset(&to, 0, sizeof to);
    to.sun_family = AF_UNIX;
    strncpy(to.sun_path, client.GetSocketPath().c_str(), sizeof to.sun_path - 1);
    // The service takes the requests and never answers; a stranger keeps
    // writing to the client meanwhile.
    serve(2, {});
    auto start = std::chrono::steady_clock::now();
    std::thread noise([this, to, start] {
        while (msSince(start) < 1500) {
            sendFrom(&stranger, "noise", to);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    char buffer[16];
    int length = sizeof buffer;
    bool answered = client.Request(1, {}, buffer, &length);
    long long first = msSince(start);
    finish();
    auto again = std::chrono::steady_clock::now();
    int32_t value = -1;
    bool answeredAgain = client.RequestInt(2, {5}, &value);
    long long second = msSince(again);
    noise.join();

    EXPECT_FALSE(answered);
    EXPECT_EQ(length, 0);
    EXPECT_GE(first, 280);
    EXPECT_LT(first, 1200);
    EXPECT_FALSE(answeredAgain);
    EXPECT_EQ(value, 0);
    EXPECT_LT(second, 100);   // not a second time-out

    // A new socket tries the service again.
    client.Close();
    serve(1, {{&service, int32Bytes(9)}});
    EXPECT_TRUE(client.RequestInt(3, {}, &value));
    EXPECT_EQ(value, 9);
}

TEST_F(ServiceClientTest, AServiceThatIsNotThereFailsAtOnce)
{
    service.Destroy();
    CServiceClient client(SERVICE, "qxtest");
    auto start = std::chrono::steady_clock::now();
    char text[8];
    EXPECT_FALSE(client.RequestText(1, {2}, text, sizeof text));
    EXPECT_FALSE(client.Send(1));
    EXPECT_LT(msSince(start), 1000);
    EXPECT_STREQ(text, "");
}

TEST_F(ServiceClientTest, IntegerAndTextAnswersKeepToTheirLengths)
{
    struct Case {
        std::string answer;
        int size;   // the caller's buffer
        bool ok;
        std::string text;   // text answers; for integers the 4 bytes decide
    };
    const Case cases[] = {
        {std::string("abc\0junk", 8), 16, true, "abc"},
        {"abcd", 5, true, "abcd"},       // fills the buffer, no NUL of its own
        {"abcdefgh", 5, true, "abcd"},   // longer than the buffer: cut
        {std::string(1, '\0'), 16, true, ""},
        {"", 16, false, ""},   // an empty datagram is no text
    };
    CServiceClient client(SERVICE, "qxtest");
    for (const Case& c : cases) {
        serve(1, {{&service, c.answer}});
        std::vector<char> text(static_cast<size_t>(c.size), '#');
        int length = -1;
        bool ok = client.RequestText(1, {}, text.data(), c.size, &length);
        finish();
        EXPECT_EQ(ok, c.ok) << c.answer;
        EXPECT_EQ(std::string(text.data()), c.text) << c.answer;
        EXPECT_EQ(length, static_cast<int>(c.text.size())) << c.answer;
    }

    // An integer is the answer's first four bytes; a shorter answer is none.
    struct IntCase {
        std::string answer;
        bool ok;
        int32_t value;
    };
    const IntCase integers[] = {
        {int32Bytes(-5), true, -5},
        {"abc", false, 0},
        {int32Bytes(1) + "x", true, 1},
        {"", false, 0},
    };
    for (const IntCase& c : integers) {
        serve(1, {{&service, c.answer}});
        int32_t value = 77;
        bool ok = client.RequestInt(1, {}, &value);
        finish();
        EXPECT_EQ(ok, c.ok) << c.answer.size();
        EXPECT_EQ(value, c.value) << c.answer.size();
    }
}

TEST_F(ServiceClientTest, ThePrivateSocketGoesOnEveryWayOut)
{
    std::string dir = root.file(kClientSocketDir);
    // The client's own sockets, among the other files of the directory.
    auto noClientSocket = [](const std::string& dir) { return qxtest::dirEntries(dir, "qxtest.").empty(); };
    {
        // Even with a umask that lets everybody in, only we may use it.
        mode_t mask = umask(0);
        CServiceClient client(SERVICE, "qxtest");
        serve(1, {{&service, "ok"}});
        char text[8];
        bool answered = client.RequestText(1, {}, text, sizeof text);
        umask(mask);
        ASSERT_TRUE(answered);
        finish();
        std::string path = client.GetSocketPath();
        EXPECT_EQ(path.rfind(dir + "/qxtest.", 0), 0u) << path;
        EXPECT_EQ(client.GetDirectory(), dir);
        struct stat st;
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_uid, geteuid());
        // A second client of the same name gets a socket of its own.
        CServiceClient other(SERVICE, "qxtest");
        EXPECT_TRUE(other.Send(1));
        EXPECT_NE(other.GetSocketPath(), path);
        EXPECT_FALSE(other.GetSocketPath().empty());
        other.Close();
        client.Close();
        EXPECT_TRUE(noClientSocket(dir));
        EXPECT_TRUE(client.GetSocketPath().empty());
        EXPECT_TRUE(client.GetDirectory().empty());

        // Opened again, then left to the destructor.
        EXPECT_TRUE(client.Send(1));
        EXPECT_FALSE(noClientSocket(dir));
    }
    EXPECT_TRUE(noClientSocket(dir));

    {
        // The service answers nothing: the wait runs out.
        CServiceClient client(SERVICE, "qxtest");
        client.SetTimeout(50);
        char text[8];
        EXPECT_FALSE(client.RequestText(1, {}, text, sizeof text));
    }
    EXPECT_TRUE(noClientSocket(dir));

    {
        // The private socket's name does not fit an address.
        CServiceClient client(SERVICE, std::string(100, 'n').c_str());
        EXPECT_FALSE(client.Send(1));
        EXPECT_TRUE(client.GetSocketPath().empty());
        EXPECT_TRUE(client.GetDirectory().empty());
        EXPECT_TRUE(noClientSocket(dir));
    }

    {
        // Nor does the service's: nothing is made at all.
        std::string longService = std::string("/var/qxserver/") + std::string(120, 's');
        CServiceClient client(longService.c_str(), "qxtest");
        EXPECT_FALSE(client.Send(1));
        EXPECT_TRUE(noClientSocket(dir));
    }
}

// A wait whose answer is no longer wanted ends at the next look, not at the
// time-out; the service still counts as there, and the next request goes
// out on a fresh socket, where a late answer to the first cannot reach it.
TEST_F(ServiceClientTest, AWaitNoLongerWantedEndsAtOnceAndItsLateAnswerIsNeverTaken)
{
    CServiceClient client(SERVICE, "qxtest");
    client.SetTimeout(5000);
    std::atomic<bool> wanted(true);
    std::string first;   // the socket the request went out on
    client.SetStillWanted(
        [&] {
            first = client.GetSocketPath();
            return wanted.load();
        },
        10);
    serve(1, {});   // takes the request, answers nothing
    auto start = std::chrono::steady_clock::now();
    std::thread giveUp([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        wanted = false;
    });
    char text[32];
    bool answered = client.RequestText(1, {}, text, sizeof text);
    long long waited = msSince(start);
    giveUp.join();
    finish();
    EXPECT_FALSE(answered);
    EXPECT_GE(waited, 90);
    EXPECT_LT(waited, 1000);
    ASSERT_FALSE(first.empty());
    struct stat st;
    EXPECT_NE(stat(first.c_str(), &st), 0) << "the abandoned socket is still there";

    client.SetStillWanted(nullptr, 0);
    serve(1, {{&service, "second"}});
    ASSERT_TRUE(client.RequestText(2, {}, text, sizeof text));
    finish();
    EXPECT_STREQ(text, "second");
    EXPECT_NE(client.GetSocketPath(), first);
}

}   // namespace
