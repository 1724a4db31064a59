// Named file locks: contention between processes, time-outs and their
// deadlines, and refusal of lock files that are not the caller's own.
#include "childproc.h"
#include "locktest.h"
#include "qxtest.h"
#include "vzasem.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

using childproc::elapsedMs;
using Clock = std::chrono::steady_clock;

namespace {

// The conversion to unsigned int makes this 4294967295, distinct from 99999 and from the errno
// values.
const ErrorType kNotObtained = static_cast<ErrorType>(-1);

using qxtest::SignalStorm;

// Another process that holds the whole-file lock through the functions under
// test. With holdMs 0 it keeps the lock until release() is called; otherwise
// it lets go by itself after holdMs.
class LockHolder : public qxtest::LockHolder {
public:
    // The base class is given both actions as callables, so the lock is taken and dropped through
    // the functions under test. Check locked before relying on contention.
    LockHolder(const std::string& path, int holdMs = 0) : qxtest::LockHolder(take(path), letGo(), holdMs) {}

private:
    static std::function<bool()> take(const std::string& path)
    {
        // The handle is static, so it needs no capture, and the callable from letGo() finds the
        // value stored here.
        return
            [path] { return VzaAccessSemaphore(path.c_str(), &handle) == 0 && VzaAcquireSemaphore(handle, 1000) == 0; };
    }
    static std::function<bool()> letGo()
    {
        return [] { return VzaReleaseSemaphore(handle) == 0; };
    }
    // The holding process's handle.
    static inline int handle = 0;
};

// The question has to be put to another process: a record lock never conflicts with requests of
// the process that owns it, so a try from here would succeed even while the lock is held.
bool lockableByOtherProcess(const std::string& path)
{
    return qxtest::lockableElsewhere(path);
}

class VzaSemaphoreTest : public ::testing::Test {
protected:
    qxtest::FixtureRoot root;
    // Members are initialised in declaration order, so root must stay declared above this path.
    std::string lockPath = root.file("/tmp/test_SEM");
};

TEST_F(VzaSemaphoreTest, AccessCreatesTheFileAndHandsOutDescriptorPlusOne)
{
    int handle = 0;
    ASSERT_EQ(0u, VzaAccessSemaphore(lockPath.c_str(), &handle));
    EXPECT_GT(handle, 0);
    EXPECT_TRUE(root.exists("/tmp/test_SEM"));
    // The handle is the descriptor plus one. F_GETFD succeeds only on an open descriptor, which
    // also lets the last check prove that the close happened.
    int flags = fcntl(handle - 1, F_GETFD);
    ASSERT_NE(-1, flags);
    EXPECT_TRUE(flags & FD_CLOEXEC);
    EXPECT_EQ(0u, VzaEndSemaphoreAccess(handle));
    EXPECT_EQ(-1, fcntl(handle - 1, F_GETFD));
}

TEST_F(VzaSemaphoreTest, AcquireTakesAnUncontendedLockAtOnceAndReleaseLetsGo)
{
    int handle = 0;
    ASSERT_EQ(0u, VzaAccessSemaphore(lockPath.c_str(), &handle));
    Clock::time_point start = Clock::now();
    EXPECT_EQ(0u, VzaAcquireSemaphore(handle, 5000));
    // Far below the 5000 ms granted, so waiting out the time-out cannot pass for success.
    EXPECT_LT(elapsedMs(start), 100);
    EXPECT_FALSE(lockableByOtherProcess(lockPath));
    // The lock belongs to the process: taking it again does not block.
    EXPECT_EQ(0u, VzaAcquireSemaphore(handle, 5000));
    EXPECT_EQ(0u, VzaReleaseSemaphore(handle));
    EXPECT_TRUE(lockableByOtherProcess(lockPath));
    EXPECT_EQ(0u, VzaEndSemaphoreAccess(handle));
}

TEST_F(VzaSemaphoreTest, ReleasingALockThatIsNotHeldReturnsZero)
{
    int handle = 0;
    ASSERT_EQ(0u, VzaAccessSemaphore(lockPath.c_str(), &handle));
    EXPECT_EQ(0u, VzaReleaseSemaphore(handle));
    EXPECT_EQ(0u, VzaEndSemaphoreAccess(handle));
}

TEST_F(VzaSemaphoreTest, ClosingTheHandleDropsAHeldLock)
{
    int handle = 0;
    ASSERT_EQ(0u, VzaAccessSemaphore(lockPath.c_str(), &handle));
    ASSERT_EQ(0u, VzaAcquireSemaphore(handle, 100));
    // Confirms the lock is really held first; otherwise the final check would pass without showing
    // that closing drops anything.
    ASSERT_FALSE(lockableByOtherProcess(lockPath));
    EXPECT_EQ(0u, VzaEndSemaphoreAccess(handle));
    EXPECT_TRUE(lockableByOtherProcess(lockPath));
}

TEST_F(VzaSemaphoreTest, ContendedAcquireFailsAfterAboutTheTimeOutAndSucceedsAfterRelease)
{
    LockHolder holder(lockPath);
    // Without a real holder the acquisition below would succeed and the timing would mean nothing.
    ASSERT_TRUE(holder.locked);
    int handle = 0;
    ASSERT_EQ(0u, VzaAccessSemaphore(lockPath.c_str(), &handle));

    Clock::time_point start = Clock::now();
    EXPECT_EQ(kNotObtained, VzaAcquireSemaphore(handle, 200));
    long long took = elapsedMs(start);
    // A time-out of 200 gives 20 tries 10 ms apart, 200 ms in all. The lower bound leaves one
    // millisecond of slack, the upper one room for a busy machine.
    EXPECT_GE(took, 199);
    EXPECT_LT(took, 1500);

    // The same handle is used again after the failure, which shows that a timed-out attempt leaves
    // it usable.
    ASSERT_TRUE(holder.release());
    start = Clock::now();
    EXPECT_EQ(0u, VzaAcquireSemaphore(handle, 200));
    EXPECT_LT(elapsedMs(start), 100);
    VzaReleaseSemaphore(handle);
    VzaEndSemaphoreAccess(handle);
}

TEST_F(VzaSemaphoreTest, AcquireSucceedsWhileWaitingOnceTheHolderLetsGo)
{
    LockHolder holder(lockPath, 150);
    ASSERT_TRUE(holder.locked);
    int handle = 0;
    ASSERT_EQ(0u, VzaAccessSemaphore(lockPath.c_str(), &handle));
    Clock::time_point start = Clock::now();
    EXPECT_EQ(0u, VzaAcquireSemaphore(handle, 2000));
    long long took = elapsedMs(start);
    // The holder may start its 150 ms before this clock starts, so less than 150 can be measured
    // here. Staying under 1500 shows that the release ended the wait, not the 2000 ms time-out.
    EXPECT_GE(took, 100);
    EXPECT_LT(took, 1500);
    VzaReleaseSemaphore(handle);
    VzaEndSemaphoreAccess(handle);
}

TEST_F(VzaSemaphoreTest, TimeOutsBelowOneHundredMillisecondsCountAsOneHundred)
{
    LockHolder holder(lockPath);
    ASSERT_TRUE(holder.locked);
    int handle = 0;
    ASSERT_EQ(0u, VzaAccessSemaphore(lockPath.c_str(), &handle));
    // Each value is raised to 100, which gives 20 tries 5 ms apart. Zero is thus a wait of 100 ms
    // and not a single try.
    for (unsigned int timeout : {0u, 1u, 99u}) {
        SCOPED_TRACE(timeout);
        Clock::time_point start = Clock::now();
        EXPECT_EQ(kNotObtained, VzaAcquireSemaphore(handle, timeout));
        long long took = elapsedMs(start);
        EXPECT_GE(took, 99);
        EXPECT_LT(took, 1000);
    }
    VzaEndSemaphoreAccess(handle);
}

TEST_F(VzaSemaphoreTest, SignalsDoNotShortenTheTimeOut)
{
    LockHolder holder(lockPath);
    ASSERT_TRUE(holder.locked);
    int handle = 0;
    ASSERT_EQ(0u, VzaAccessSemaphore(lockPath.c_str(), &handle));
    long long took;
    {
        // The inner block ends the storm before the checks run, so signals disturb only the timed
        // call.
        SignalStorm storm(3);
        Clock::time_point start = Clock::now();
        EXPECT_EQ(kNotObtained, VzaAcquireSemaphore(handle, 300));
        took = elapsedMs(start);
    }
    // Proves that signals did arrive during the wait; without them the lower bound would hold
    // trivially.
    EXPECT_GT(SignalStorm::alarms(), 10);
    EXPECT_GE(took, 299);
    EXPECT_LT(took, 2000);
    VzaEndSemaphoreAccess(handle);
}

TEST_F(VzaSemaphoreTest, SleepIsNotCutShortBySignals)
{
    long long took;
    {
        SignalStorm storm(2);
        Clock::time_point start = Clock::now();
        qxvza::Sleep(120);
        took = elapsedMs(start);
    }
    // As above, the count shows that the sleep really was interrupted several times.
    EXPECT_GT(SignalStorm::alarms(), 5);
    EXPECT_GE(took, 119);
    EXPECT_LT(took, 1000);
    Clock::time_point start = Clock::now();
    // Zero and negative durations must return at once and not turn into a long or endless wait.
    qxvza::Sleep(0);
    qxvza::Sleep(-5);
    EXPECT_LT(elapsedMs(start), 20);
}

TEST_F(VzaSemaphoreTest, TimeOutsFromTheLimitUpReturn99999AtOnceWithoutLocking)
{
    int handle = 0;
    ASSERT_EQ(0u, VzaAccessSemaphore(lockPath.c_str(), &handle));
    // The limit itself, the value after it and the largest unsigned int: the comparison includes
    // the limit and must not treat large values as negative.
    for (unsigned int timeout : {3604426u, 3604427u, 4294967295u}) {
        SCOPED_TRACE(timeout);
        Clock::time_point start = Clock::now();
        EXPECT_EQ(99999u, VzaAcquireSemaphore(handle, timeout));
        EXPECT_LT(elapsedMs(start), 50);
        // The handle is valid and the lock free, so only the time-out check can have kept it from
        // being taken.
        EXPECT_TRUE(lockableByOtherProcess(lockPath));
    }
    // Just below the limit the lock is simply taken.
    EXPECT_EQ(0u, VzaAcquireSemaphore(handle, 3604425u));
    // The lock just taken is still held here, and closing drops it.
    VzaEndSemaphoreAccess(handle);
}

TEST_F(VzaSemaphoreTest, ErrorsOtherThanContentionEndTheAttemptAtOnce)
{
    // A write lock on a descriptor open for reading only fails with EBADF.
    int fd = open(lockPath.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    Clock::time_point start = Clock::now();
    // Adding one turns a plain descriptor into a handle, so the request gets past the handle check
    // and fails in the lock call itself.
    EXPECT_EQ(kNotObtained, VzaAcquireSemaphore(fd + 1, 2000));
    EXPECT_LT(elapsedMs(start), 100);
    close(fd);

    start = Clock::now();
    // Zero and negative handles stand for no descriptor and are turned down before any lock
    // request.
    EXPECT_EQ(kNotObtained, VzaAcquireSemaphore(0, 2000));
    EXPECT_EQ(kNotObtained, VzaAcquireSemaphore(-3, 2000));
    EXPECT_LT(elapsedMs(start), 100);
    EXPECT_EQ(kNotObtained, VzaReleaseSemaphore(0));
    // Closing reports an errno value, unlike acquire and release, which give only -1.
    EXPECT_EQ(static_cast<ErrorType>(EBADF), VzaEndSemaphoreAccess(0));
}

TEST_F(VzaSemaphoreTest, SymbolicLinkAsLockFileIsRefused)
{
    // A dangling link: its target must not be created.
    std::string target = root.file("/tmp/victim");
    ASSERT_EQ(0, symlink(target.c_str(), lockPath.c_str()));
    // An arbitrary marker: if it is still there after the call, a failed access has not written to
    // the handle.
    int handle = 4242;
    EXPECT_EQ(static_cast<ErrorType>(ELOOP), VzaAccessSemaphore(lockPath.c_str(), &handle));
    EXPECT_EQ(4242, handle);
    EXPECT_FALSE(root.exists("/tmp/victim"));

    // A link to a regular file of the caller's own.
    std::string own = root.file("/tmp/own");
    // The target would pass the type and owner checks by itself, so the refusal can only be due to
    // the link.
    qxtest::writeFile(own, "x");
    std::string link2 = root.file("/tmp/link_SEM");
    ASSERT_EQ(0, symlink(own.c_str(), link2.c_str()));
    EXPECT_EQ(static_cast<ErrorType>(ELOOP), VzaAccessSemaphore(link2.c_str(), &handle));
    EXPECT_EQ(4242, handle);
}

TEST_F(VzaSemaphoreTest, LockFileThatIsNotARegularFileIsRefused)
{
    int handle = 4242;
    // The FIFO belongs to the caller, so EINVAL comes from its type and not from its owner.
    ASSERT_EQ(0, mkfifo(lockPath.c_str(), 0600));
    EXPECT_EQ(static_cast<ErrorType>(EINVAL), VzaAccessSemaphore(lockPath.c_str(), &handle));
    EXPECT_EQ(4242, handle);

    std::string dir = root.file("/tmp/dir_SEM");
    ASSERT_EQ(0, mkdir(dir.c_str(), 0700));
    // The exact error is left open, since opening a directory for writing already fails before its
    // type can be examined.
    EXPECT_NE(0u, VzaAccessSemaphore(dir.c_str(), &handle));
    EXPECT_EQ(4242, handle);
}

TEST_F(VzaSemaphoreTest, LockFileOwnedByAnotherUserIsRefused)
{
    QX_REQUIRE(geteuid() == 0, "only root can give a file to another user");
    struct passwd* nobody = getpwnam("nobody");
    // Falls back to a fixed number on systems without such an account.
    uid_t other = nobody != nullptr ? nobody->pw_uid : 65534;
    // A file of the caller's own would be accepted, so the two users must differ.
    ASSERT_NE(other, geteuid());
    qxtest::writeFile(lockPath, "");
    // A group of -1 leaves the group unchanged.
    ASSERT_EQ(0, chown(lockPath.c_str(), other, static_cast<gid_t>(-1)));
    int handle = 4242;
    EXPECT_EQ(static_cast<ErrorType>(EPERM), VzaAccessSemaphore(lockPath.c_str(), &handle));
    EXPECT_EQ(4242, handle);
}

TEST_F(VzaSemaphoreTest, MissingDirectoryGivesTheOpenError)
{
    int handle = 4242;
    // Creating a file makes only the last path component, so the missing parents surface as
    // ENOENT.
    std::string path = root.path() + "/no/such/dir_SEM";
    EXPECT_EQ(static_cast<ErrorType>(ENOENT), VzaAccessSemaphore(path.c_str(), &handle));
    EXPECT_EQ(4242, handle);
    EXPECT_EQ(static_cast<ErrorType>(EINVAL), VzaAccessSemaphore(nullptr, &handle));
}

}   // namespace
