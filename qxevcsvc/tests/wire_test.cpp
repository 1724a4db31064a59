// The collector as it runs: the program in the foreground over a fixture
// root, spoken to by a client of raw datagrams.
#include "qxevtapi.h"
#include "qxpaths.h"
#include "qxtest.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using qxtest::unixAddress;

class CollectorProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the collector starts, so that the child process inherits it and turns time
        // stamps into UTC dates.
        setenv("TZ", "UTC", 1);
        root.write(kEventSpecFile, qxtest::readFile(QX_EVTSPEC_SOURCE));
        Sel s;
        memset(&s, 0, sizeof s);
        s.recordType = 2;
        s.eventVersion = 3;
        s.sensorType = 0x99;   // not described
        s.timestamp = 1700000000;
        ASSERT_EQ(QXEL_WriteEvent(&s, nullptr), 0);
        // The same record with other values becomes row 1; its time stamp is unchanged, so both
        // rows share one date.
        s.sensorType = 0x01;
        s.sensorNumber = 0x30;
        s.eventTrigger = 0x01;
        ASSERT_EQ(QXEL_WriteEvent(&s, nullptr), 0);

        service = root.path() + kCollectorSocket;
        ASSERT_TRUE(collector.start(QXEVCSVC_PROGRAM));
        struct stat st;
        // Polls for up to 500 x 10 ms, about 5 seconds, because start() may return before the
        // collector has bound its socket.
        for (int i = 0; i < 500 && stat(service.c_str(), &st) != 0; ++i)
            usleep(10000);
        ASSERT_EQ(stat(service.c_str(), &st), 0) << "the collector did not bind its socket";
        // Owner and group may read and write, others nothing; on Linux a sender needs write
        // permission on the socket file.
        EXPECT_EQ(st.st_mode & 0777, 0660u);

        fd = socket(AF_UNIX, SOCK_DGRAM, 0);
        clientPath = root.path() + "/tmp/client";
        struct sockaddr_un a = unixAddress(clientPath);
        // Without a name of its own the client could send, but the collector would have no address
        // to reply to.
        ASSERT_EQ(bind(fd, reinterpret_cast<struct sockaddr*>(&a), sizeof a), 0);
    }

    void TearDown() override
    {
        // Runs also after a SetUp() that stopped at an ASSERT, when fd may still be -1.
        if (fd >= 0)
            close(fd);
        collector.kill();
    }

    void send(int32_t v)
    {
        struct sockaddr_un to = unixAddress(service);
        ASSERT_EQ(sendto(fd, &v, 4, 0, reinterpret_cast<struct sockaddr*>(&to), sizeof to), 4);
    }

    // The reply within waitMs, or "<none>".
    std::string reply(int waitMs)
    {
        struct pollfd p = {fd, POLLIN, 0};
        // The collector is another process, so here the client has to wait; a test that expects
        // silence spends all of waitMs.
        if (poll(&p, 1, waitMs) != 1)
            return "<none>";
        char buffer[4096];
        struct sockaddr_un from;
        socklen_t fromLength = sizeof from;
        ssize_t n = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<struct sockaddr*>(&from), &fromLength);
        if (n < 0)
            return "<none>";
        // Replies must come from the bound service socket itself, not from a second one.
        EXPECT_EQ(std::string(from.sun_path), service);
        return std::string(buffer, static_cast<size_t>(n));
    }

    qxtest::FixtureRoot root;
    std::string service;
    std::string clientPath;
    qxtest::ForegroundProgram collector;
    int fd = -1;
};

TEST_F(CollectorProgram, SpeaksTheProtocolAndRemovesItsSocketOnTerminate)
{
    send(1);
    std::string count = reply(5000);
    ASSERT_EQ(count.size(), 4u);
    int32_t n;
    // Copied rather than cast, as the string's bytes need not be aligned for an int32_t.
    memcpy(&n, count.data(), 4);
    EXPECT_EQ(n, 2);

    send(3);
    send(0);
    std::string noString = reply(5000);
    EXPECT_EQ(noString.size(), 12u);
    EXPECT_EQ(noString, std::string("[No String]") + '\0');

    send(2);
    send(1);
    const char date[6] = {123, 11, 14, 22, 13, 20};
    EXPECT_EQ(reply(5000), std::string(date, 6));

    send(4);
    send(1);
    EXPECT_EQ(reply(5000), std::string("1.3.6.1.4.1.47319.2.23.9.1001") + '\0');

    // No reply: an unknown code, a row past the end.
    send(77);
    EXPECT_EQ(reply(300), "<none>");
    send(3);
    send(2);
    EXPECT_EQ(reply(300), "<none>");

    // Still serving after the refusals.
    send(1);
    EXPECT_EQ(reply(5000).size(), 4u);

    // Ends the serving loop in main(), which destroys the socket and returns 0.
    EXPECT_EQ(collector.stop(), 0);
    struct stat st;
    EXPECT_NE(stat(service.c_str(), &st), 0) << "socket file left behind";
}

}   // namespace
