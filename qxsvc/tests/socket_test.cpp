/*
 * Binds real Unix-domain datagram sockets under a temporary root and checks how CEventLogSocket
 * treats their files, timeouts and data. A typical test binds one or two objects with Create,
 * addresses one through unixAddress, sends with Write and receives with Read. File checks go
 * through lstat, before and after Destroy, so they judge the name on disk and not what the object
 * reports. Timing tests measure with the steady clock, which a change of the system time cannot
 * shift.
 */
#include "socket.h"

#include "qxtest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// lstat looks at the name itself, so even a symbolic link leading nowhere counts as existing.
bool exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

using qxtest::unixAddress;

// GoogleTest constructs the fixture anew for each test, so every test has its own root and capture
// object.
class SocketTest : public ::testing::Test {
protected:
    std::string path(const char* name) { return root.file(std::string("/var/qxserver/") + name); }
    qxtest::FixtureRoot root;
    qxtest::LogCapture logs;
};

TEST_F(SocketTest, CreateReplacesAnOldFileAndGivesMode0660)
{
    std::string p = path("svc.socket");
    // bind() refuses a name that already exists, so Create can only succeed here by getting the
    // old file out of the way.
    qxtest::writeFile(p, "left over");
    CEventLogSocket s;
    ASSERT_TRUE(s.Create(p.c_str()));
    struct stat st;
    ASSERT_EQ(lstat(p.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    EXPECT_TRUE(s.Destroy());
    EXPECT_FALSE(exists(p));
}

// The file belongs to the socket that bound it: neither an object whose
// name was taken over since nor a forked copy removes the file another
// socket now answers on.
TEST_F(SocketTest, OnlyTheBindingProcessRemovesItsOwnFile)
{
    std::string p = path("svc.socket");
    struct stat st;

    // Taken over: the later socket's file stays when the earlier one closes.
    CEventLogSocket earlier, later;
    ASSERT_TRUE(earlier.Create(p.c_str()));
    ASSERT_TRUE(later.Create(p.c_str()));
    ASSERT_EQ(lstat(p.c_str(), &st), 0);
    // Both sockets use the same path, so only the inode number tells whose file is there.
    const ino_t laterFile = st.st_ino;
    EXPECT_TRUE(earlier.Destroy());
    ASSERT_EQ(lstat(p.c_str(), &st), 0) << "the later socket's file was removed";
    EXPECT_EQ(st.st_ino, laterFile);

    // Forked: the child's copy closes, the parent's file stays.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, which skips the destructors of the fixture and the rest of
    // the test run; the parent judges the result by the file alone.
    if (child == 0) {
        later.Destroy();
        _exit(0);
    }
    int status = 0;
    // Waiting first makes sure the child's Destroy is over before the file is looked for.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(exists(p)) << "a forked copy removed the file";

    // The binder itself removes it.
    EXPECT_TRUE(later.Destroy());
    EXPECT_FALSE(exists(p));
}

TEST_F(SocketTest, PathsThatDoNotFitTheAddressFailWithoutTouchingAnything)
{
    std::string dir = root.path() + "/var/qxserver";
    // 107 characters fit with the terminator, 108 do not.
    for (size_t length : {108u, 200u}) {
        // The subtracted 1 is the slash: with a directory of 30 characters and a length of 108, 77
        // letters follow it, and 30 + 1 + 77 = 108.
        std::string p = dir + "/" + std::string(length - dir.size() - 1, 'x');
        ASSERT_EQ(p.size(), length);
        CEventLogSocket s;
        EXPECT_FALSE(s.Create(p.c_str())) << length;
        EXPECT_EQ(s.GetDescriptor(), -1);
        EXPECT_EQ(s.GetFileName(), nullptr);
    }
    std::string fits = dir + "/" + std::string(107 - dir.size() - 1, 'y');
    if (dir.size() < 100) {
        CEventLogSocket s;
        EXPECT_TRUE(s.Create(fits.c_str()));
    }
}

TEST_F(SocketTest, AUniqueSocketIsOursAloneAndTakesNoExistingName)
{
    std::string prefix = root.path() + "/tmp/client.";
    qxtest::makeDirs(root.path() + "/tmp");
    // Names already there, of anybody: none is removed or taken over.
    qxtest::writeFile(prefix + "taken", "somebody's");
    // With an empty mask the process takes no permission bits away, so the 0600 checked below must
    // come from CreateUnique itself.
    mode_t mask = umask(0);
    CEventLogSocket a, b;
    // The result is kept rather than asserted at once: a failing ASSERT returns from the test and
    // would leave the mask at 0 for the tests after it.
    bool made = a.CreateUnique(prefix.c_str()) && b.CreateUnique(prefix.c_str());
    umask(mask);
    ASSERT_TRUE(made);
    // Copied into strings because the names are still needed after both sockets are destroyed.
    std::string first = a.GetFileName(), second = b.GetFileName();
    EXPECT_NE(first, second);
    for (const std::string& p : {first, second}) {
        // A search backwards from position 0 can match only at the start, so this means "begins
        // with the prefix".
        EXPECT_EQ(p.rfind(prefix, 0), 0u) << p;
        struct stat st;
        ASSERT_EQ(lstat(p.c_str(), &st), 0) << p;
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u) << p;
    }
    // Datagrams come in on the name.
    CEventLogSocket sender;
    ASSERT_TRUE(sender.Create(path("sender.socket").c_str()));
    struct sockaddr_un to = unixAddress(first);
    ASSERT_TRUE(sender.Write("hi", 2, reinterpret_cast<struct sockaddr*>(&to), sizeof to));
    char buffer[8];
    int length = sizeof buffer;
    a.SetTimeout(1000);
    ASSERT_TRUE(a.Read(buffer, &length, nullptr, nullptr));
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(length)), "hi");

    a.Destroy();
    b.Destroy();
    EXPECT_FALSE(exists(first));
    EXPECT_FALSE(exists(second));
    EXPECT_EQ(qxtest::readFile(prefix + "taken"), "somebody's");

    // A prefix that leaves no room for the random part makes nothing.
    std::string tooLong = root.path() + "/tmp/" + std::string(100, 'p');
    CEventLogSocket c;
    EXPECT_FALSE(c.CreateUnique(tooLong.c_str()));
    EXPECT_EQ(c.GetDescriptor(), -1);
    EXPECT_EQ(c.GetFileName(), nullptr);
}

TEST_F(SocketTest, DestroyingAnUnboundSocketRemovesNothing)
{
    std::string p = path("other.socket");
    qxtest::writeFile(p, "x");
    CEventLogSocket s;
    EXPECT_TRUE(s.Destroy());
    EXPECT_TRUE(exists(p));
}

TEST_F(SocketTest, ReadTimesOutWithLengthZero)
{
    CEventLogSocket s;
    ASSERT_TRUE(s.Create(path("a.socket").c_str()));
    s.SetTimeout(60);
    char buffer[8];
    int length = sizeof buffer;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(s.Read(buffer, &length, nullptr, nullptr));
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // The length went in as 8, the buffer's size, so a 0 shows that Read resets it even when it
    // fails.
    EXPECT_EQ(length, 0);
    // The lower bound lies 10 ms under the timeout to allow for rounding; the upper one leaves
    // room for a busy machine.
    EXPECT_GE(ms, 50);
    EXPECT_LT(ms, 2000);
}

TEST_F(SocketTest, DatagramsCarryTheirSenderAndLongOnesAreCut)
{
    CEventLogSocket a, b;
    ASSERT_TRUE(a.Create(path("a.socket").c_str()));
    ASSERT_TRUE(b.Create(path("b.socket").c_str()));
    struct sockaddr_un to = unixAddress(path("b.socket"));
    ASSERT_TRUE(a.Write("0123456789", 10, reinterpret_cast<struct sockaddr*>(&to), sizeof to));

    char buffer[4];
    // The length is the buffer's capacity going in and the bytes stored coming out: of the 10
    // sent, 4 are kept.
    int length = sizeof buffer;
    struct sockaddr_un from;
    int fromLength = sizeof from;
    ASSERT_TRUE(b.Read(buffer, &length, reinterpret_cast<struct sockaddr*>(&from), &fromLength));
    EXPECT_EQ(length, 4);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    // The sender has a name to report only because it is bound itself.
    EXPECT_EQ(std::string(from.sun_path), path("a.socket"));
}

TEST_F(SocketTest, WriteFailsWhenNobodyListensOrTheReceiverNeverReads)
{
    CEventLogSocket a, b;
    ASSERT_TRUE(a.Create(path("a.socket").c_str()));
    struct sockaddr_un to = unixAddress(path("absent.socket"));
    EXPECT_FALSE(a.Write("x", 1, reinterpret_cast<struct sockaddr*>(&to), sizeof to));

    ASSERT_TRUE(b.Create(path("b.socket").c_str()));
    to = unixAddress(path("b.socket"));
    char block[2048] = {};
    auto start = std::chrono::steady_clock::now();
    bool refused = false;
    // Nobody reads from b, so its queue fills and a Write must fail. The limit of 10000 rounds,
    // about 20 MB, ends the loop should that never happen.
    for (int i = 0; i < 10000 && !refused; ++i)
        refused = !a.Write(block, sizeof block, reinterpret_cast<struct sockaddr*>(&to), sizeof to);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(refused);
    EXPECT_LT(ms, 3000);   // the sender never waited for the receiver
}

TEST_F(SocketTest, DrainEmptiesTheQueue)
{
    CEventLogSocket a, b;
    ASSERT_TRUE(a.Create(path("a.socket").c_str()));
    ASSERT_TRUE(b.Create(path("b.socket").c_str()));
    struct sockaddr_un to = unixAddress(path("b.socket"));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(a.Write("old", 3, reinterpret_cast<struct sockaddr*>(&to), sizeof to));
    b.Drain();
    // A datagram that survived Drain would make Read succeed at once; with an empty queue it gives
    // up after this short timeout.
    b.SetTimeout(20);
    char buffer[8];
    int length = sizeof buffer;
    EXPECT_FALSE(b.Read(buffer, &length, nullptr, nullptr));
}

// The handler has to exist although it does nothing: SIGUSR1 would end the process by default, and
// an ignored signal would not interrupt a wait.
void ignoreSignal(int) {}

TEST_F(SocketTest, ASignalWakesReadWithoutAnError)
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = ignoreSignal;
    struct sigaction old;
    ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);

    CEventLogSocket s;
    ASSERT_TRUE(s.Create(path("a.socket").c_str()));
    // The timeout is twice the 5000 ms allowed below, so an early return can only come from the
    // signal.
    s.SetTimeout(10000);
    // Taken in the test's own thread, so that the signal goes to the thread waiting in Read and
    // not to the one sending it.
    pthread_t reader = pthread_self();
    std::thread poke([reader] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        pthread_kill(reader, SIGUSR1);
    });
    char buffer[8];
    int length = sizeof buffer;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(s.Read(buffer, &length, nullptr, nullptr));
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // Joined before the old handler returns, so the signal cannot arrive under the old
    // disposition.
    poke.join();
    sigaction(SIGUSR1, &old, nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_LT(ms, 5000);
    for (const auto& line : qxtest::LogCapture::lines())
        EXPECT_EQ(line.second.find("select() failed"), std::string::npos) << line.second;
}

}   // namespace
