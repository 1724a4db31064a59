// The named datagram socket: its names, its leftovers and its errors.
#include "unixdgram.h"

#include "qxtest.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// UDClassname already ends in a space and the error formats add another, so the expected text has
// two spaces after the colon.
std::string classText(const std::string& message)
{
    return std::string(UDClassname) + " " + message;
}

class Dgram : public ::testing::Test {
protected:
    std::string path(const char* name) const { return root.path() + "/" + name; }
    // Passes the size with the NUL counted, as create() expects it.
    bool create(UnixDgramSocket& s, const std::string& p) const
    {
        return s.create(p.c_str(), static_cast<int>(p.size() + 1));
    }
    qxtest::FixtureRoot root;
};

TEST_F(Dgram, NamesUpTo107BytesWithTheirNul)
{
    std::string base = root.path() + "/";
    // Also keeps the subtractions below from wrapping: they are unsigned, and a base longer than
    // 106 would ask for an enormous string.
    ASSERT_LT(base.size(), 100u) << "fixture root too long for this test";
    std::string longest = base + std::string(106 - base.size(), 'a');   // 107 bytes with the NUL
    std::string tooLong = base + std::string(107 - base.size(), 'b');   // 108
    UnixDgramSocket ok, refused;
    EXPECT_TRUE(ok.create(longest.c_str(), static_cast<int>(longest.size() + 1))) << ok.get_error();
    EXPECT_FALSE(refused.create(tooLong.c_str(), static_cast<int>(tooLong.size() + 1)));
    // The text names 108, one more than the largest accepted size, whatever the length of the
    // refused name.
    EXPECT_STREQ(refused.get_error(), classText("socket name length exceeded the limit: 108 chars\n").c_str());
    struct stat st;
    EXPECT_NE(lstat(tooLong.c_str(), &st), 0) << "a refused name must create nothing";
}

TEST_F(Dgram, ALeftoverSocketFileIsReplacedAnyOtherFileIsNot)
{
    std::string p = path("left.socket");
    // A socket bound and closed leaves its file behind, as a killed service does.
    int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    struct sockaddr_un addr = qxtest::unixAddress(p);
    ASSERT_EQ(bind(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr), 0);
    close(fd);
    {
        // The inner block ends the socket's life before the lstat below, which checks what the
        // destructor did.
        UnixDgramSocket s;
        EXPECT_TRUE(create(s, p)) << s.get_error();
        struct stat st;
        ASSERT_EQ(stat(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0660u);
    }
    struct stat st;
    EXPECT_NE(lstat(p.c_str(), &st), 0) << "the destructor removes the socket file";

    std::string plain = path("plain.file");
    qxtest::writeFile(plain, "data");
    {
        // The bind fails on the existing file, so the object never takes over the name and its
        // destructor has nothing to remove. That is why the content is still there afterwards.
        UnixDgramSocket s;
        EXPECT_FALSE(create(s, plain));
        EXPECT_NE(std::string(s.get_error()).find("can't bind an address to the socket"), std::string::npos);
    }
    EXPECT_EQ(qxtest::readFile(plain), "data");
}

// A socket whose name another process took over since, or a forked copy,
// leaves the file alone when it ends; the binder removes its own.
TEST_F(Dgram, OnlyTheBindingProcessRemovesItsOwnFile)
{
    std::string p = path("kick.socket");
    struct stat st;
    auto* earlier = new UnixDgramSocket;
    UnixDgramSocket later;
    ASSERT_TRUE(create(*earlier, p)) << earlier->get_error();
    ASSERT_TRUE(create(later, p)) << later.get_error();
    ASSERT_EQ(lstat(p.c_str(), &st), 0);
    const ino_t laterFile = st.st_ino;
    delete earlier;
    ASSERT_EQ(lstat(p.c_str(), &st), 0) << "the later socket's file was removed";
    EXPECT_EQ(st.st_ino, laterFile);

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        later.~UnixDgramSocket();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(lstat(p.c_str(), &st), 0) << "a forked copy removed the file";
}

TEST_F(Dgram, NonBlockingReceiveAndZeroWait)
{
    UnixDgramSocket server, client;
    ASSERT_TRUE(create(server, path("server")));
    ASSERT_TRUE(create(client, path("client")));
    ASSERT_TRUE(server.set_nonblocking_mode()) << server.get_error();

    // Leave a known error text, which an empty queue must not change.
    EXPECT_FALSE(client.send_to(path("nobody").c_str(), "x", 1));
    std::string before = client.get_error();
    char buf[16];
    // An empty wait does set an error text, but on server. The unchanged text is therefore checked
    // on client, which only calls recv_from.
    EXPECT_EQ(server.wait_msg(0, 0), 1);
    EXPECT_EQ(server.recv_from(buf, sizeof buf), UDS_RECV_NONE);
    ASSERT_TRUE(client.set_nonblocking_mode());
    EXPECT_EQ(client.recv_from(buf, sizeof buf), UDS_RECV_NONE);
    EXPECT_EQ(client.get_error(), before);

    ASSERT_TRUE(client.send_to(path("server").c_str(), "hello", 5)) << client.get_error();
    int64_t start = qxtest::monotonicMs();
    EXPECT_EQ(server.wait_msg(0, 0), 0);
    // The wait was given no time at all, so it must return at once for a queued datagram; 100 ms
    // is slack for a busy machine.
    EXPECT_LT(qxtest::monotonicMs() - start, 100);
    std::string from;
    EXPECT_EQ(server.recv_from(buf, sizeof buf, &from), 5);
    // "hello" was sent as 5 bytes without a NUL. Reading buf as a string works because recv_from
    // zeroes all 16 bytes first.
    EXPECT_EQ(std::string(buf), "hello");
    EXPECT_EQ(from, path("client"));
}

TEST_F(Dgram, ReceiveGivesTheDatagramsOwnLengthAndSender)
{
    UnixDgramSocket server;
    ASSERT_TRUE(create(server, path("server")));
    ASSERT_TRUE(server.set_nonblocking_mode());
    // An unnamed sender, and a datagram longer than the buffer.
    int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    struct sockaddr_un addr = qxtest::unixAddress(path("server"));
    const char text[] = "0123456789ABC";
    // This socket was never bound, so the receiver sees a sender without a name.
    ASSERT_EQ(sendto(fd, text, 13, 0, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr), 13);
    // An empty datagram is a real message: it is queued and later received with length 0, which
    // differs from UDS_RECV_NONE.
    ASSERT_EQ(sendto(fd, "", 0, 0, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr), 0);
    close(fd);
    char buf[8];
    // The old content must be cleared for an unnamed sender, not left to look like an address.
    std::string from = "stale";
    // Returns the full 13 although 8 bytes fit. The other 5 are lost, so the next receive gets the
    // following datagram and not the remainder.
    EXPECT_EQ(server.recv_from(buf, sizeof buf, &from), 13);
    EXPECT_EQ(std::string(buf, 8), "01234567");
    EXPECT_EQ(from, "");
    memset(buf, 'z', sizeof buf);
    EXPECT_EQ(server.recv_from(buf, sizeof buf, &from), 0);
    EXPECT_EQ(buf[0], '\0') << "the buffer is zeroed before each receive";
}

TEST_F(Dgram, SendingWhereNobodyListensGivesTheSystemsText)
{
    UnixDgramSocket client;
    ASSERT_TRUE(create(client, path("client")));
    EXPECT_FALSE(client.send_to(path("absent").c_str(), "x", 1));
    EXPECT_EQ(std::string(client.get_error()),
              classText(std::string("could not send message (") + strerror(ENOENT) + ")\n"));
}

// The default send-buffer size of the system bounds a datagram.
TEST_F(Dgram, DatagramsAboveTheDefaultSendBufferAreRefused)
{
    // send_to looks this file up under the fixture's root, which lowers the limit to 16 without
    // touching the system: 17 bytes are refused before sending and 16 go through.
    root.write("/proc/sys/net/core/wmem_default", "16\n");
    UnixDgramSocket server, client;
    ASSERT_TRUE(create(server, path("server")));
    ASSERT_TRUE(create(client, path("client")));
    char data[17] = {0};
    EXPECT_FALSE(client.send_to(path("server").c_str(), data, 17));
    EXPECT_STREQ(client.get_error(), classText("message length exceeded the limit: 16 bytes\n").c_str());
    EXPECT_TRUE(client.send_to(path("server").c_str(), data, 16)) << client.get_error();
}

}   // namespace
