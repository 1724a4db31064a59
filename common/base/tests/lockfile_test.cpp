// The lock-file primitive: what it opens, how long it waits, what it retries
// and what it leaves behind.
#include "clock.h"
#include "lockfile.h"

#include "locktest.h"
#include "qxtest.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <pwd.h>
#include <string>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char* const kLock = "/var/qxserver/test.lock";

using qxtest::lockableElsewhere;
using qxtest::LockHolder;
using qxtest::SignalStorm;

// Another process holding the whole-file write lock of path.
LockHolder holding(const std::string& path, int holdMs = 0)
{
    // Both callbacks outlive this function, and the descriptor opened by the first is closed by
    // the second; hence a shared pointer captured by value.
    auto fd = std::make_shared<int>(-1);
    return LockHolder(
        [path, fd] {
            *fd = qxOpenLockFile(path);
            // A time-out of 0 makes one attempt, so a lock that is already taken shows up as a
            // failed holder instead of a wait.
            return *fd >= 0 && qxLockWithDeadline(*fd, F_WRLCK, 0) == 0;
        },
        [fd] { return close(*fd) == 0; }, holdMs);
}

// Pairs an owner kind with a label for the trace, so that one test body can run the same checks
// for process and open-file locks.
struct Owner {
    const char* name;
    QxLockOwner owner;
};
const Owner kOwners[] = {{"process", QxLockOwner::Process}, {"open file", QxLockOwner::OpenFile}};

TEST(LockFile, CreatesAPrivateCloseOnExecFile)
{
    qxtest::FixtureRoot root;
    const std::string path = root.file(kLock);
    int fd = qxOpenLockFile(path);
    ASSERT_GE(fd, 0);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    close(fd);
    // An existing file keeps its mode; a new one gets the mode asked for.
    mode_t mask = umask(0);
    // With the umask cleared the mode arrives unreduced; under 022, for instance, 0660 would
    // become 0640.
    fd = qxOpenLockFile(root.file("/var/qxserver/shared.lock"), 0660);
    umask(mask);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_EQ(stat(root.file("/var/qxserver/shared.lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
}

TEST(LockFile, RefusesWhatIsNotARegularFileOfTheCallerOrRoot)
{
    qxtest::FixtureRoot root;
    root.write("/var/qxserver/own", "data");
    const std::string own = root.file("/var/qxserver/own");
    const std::string missing = root.file("/var/qxserver/victim");
    const struct {
        const char* name;
        void (*make)(const std::string& path, const std::string& own, const std::string& missing);
        int err;
    } cases[] = {
        {"link to a missing file",
         [](const std::string& p, const std::string&, const std::string& m) {
             ASSERT_EQ(symlink(m.c_str(), p.c_str()), 0);
         },
         ELOOP},
        {"link to an own file",
         [](const std::string& p, const std::string& o, const std::string&) {
             ASSERT_EQ(symlink(o.c_str(), p.c_str()), 0);
         },
         ELOOP},
        {"fifo",
         [](const std::string& p, const std::string&, const std::string&) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
         EINVAL},
        {"directory",
         [](const std::string& p, const std::string&, const std::string&) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); },
         EISDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = root.file(std::string("/var/qxserver/") + c.name + ".lock");
        c.make(path, own, missing);
        errno = 0;
        EXPECT_EQ(qxOpenLockFile(path), -1);
        EXPECT_EQ(errno, c.err);
    }
    EXPECT_FALSE(root.exists("/var/qxserver/victim"));
    EXPECT_EQ(root.read("/var/qxserver/own"), "data");
}

TEST(LockFile, AcceptsRootsFileAndRefusesAnotherUsers)
{
    QX_REQUIRE(geteuid() == 0, "only root can give a file to another user");
    qxtest::FixtureRoot root;
    struct passwd* nobody = getpwnam("nobody");
    // The number serves when the system has no such account; the test needs just some user who is
    // not root.
    uid_t other = nobody != nullptr ? nobody->pw_uid : 65534;
    const std::string path = root.file(kLock);
    qxtest::writeFile(path, "");
    // A group of -1 leaves the group as it is.
    ASSERT_EQ(chown(path.c_str(), other, static_cast<gid_t>(-1)), 0);
    errno = 0;
    EXPECT_EQ(qxOpenLockFile(path), -1);
    EXPECT_EQ(errno, EPERM);

    // An agent that runs as another user shares root's lock files.
    ASSERT_EQ(chown(path.c_str(), 0, static_cast<gid_t>(-1)), 0);
    pid_t pid = fork();
    if (pid == 0) {
        // The fixture's directories are root's own: keep root's file access,
        // so that only the owner check sees the other user.
        if (setresuid(other, other, 0) != 0)
            _exit(3);
        // setresuid moved the file-system UID along with the effective one. The saved UID stayed
        // 0, and that is what permits this step back.
        setfsuid(0);
        int fd = qxOpenLockFile(path);
        _exit(fd >= 0 && qxLockWithDeadline(fd, F_WRLCK, 0) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The time-out is kept, neither shortened by the signals that interrupt the
// wait nor stretched by them, and the lock is taken as soon as it is free.
TEST(LockFile, SignalsNeitherShortenNorLengthenTheWait)
{
    qxtest::FixtureRoot root;
    const std::string path = root.file(kLock);
    // Without a hold time the holder keeps the lock, so each attempt below has to run into its
    // deadline.
    LockHolder holder = holding(path);
    ASSERT_TRUE(holder.locked);
    for (const Owner& o : kOwners) {
        SCOPED_TRACE(o.name);
        int fd = qxOpenLockFile(path);
        ASSERT_GE(fd, 0);
        int64_t took;
        int err;
        {
            // The storm lasts for the inner block alone, so the signals have ended before the
            // checks run.
            SignalStorm storm(2, true);
            int64_t start = monotonicMs();
            err = qxLockWithDeadline(fd, F_WRLCK, 300, o.owner);
            took = monotonicMs() - start;
        }
        EXPECT_EQ(err, ETIMEDOUT);
        // Without these counts a run in which few signals arrived would pass and prove nothing
        // about interruptions.
        EXPECT_GT(SignalStorm::alarms(), 50);
        EXPECT_GT(SignalStorm::usr1s(), 50);
        EXPECT_GE(took, 300);
        // A wait that began its 300 ms anew after each signal would run far past this bound.
        EXPECT_LT(took, 450);
        close(fd);
    }
}

TEST(LockFile, WaitEndsWhenTheHolderLetsGo)
{
    qxtest::FixtureRoot root;
    const std::string path = root.file(kLock);
    for (int timeoutMs : {3000, kQxLockWaitForever}) {
        SCOPED_TRACE(timeoutMs);
        LockHolder holder = holding(path, 200);
        ASSERT_TRUE(holder.locked);
        int fd = qxOpenLockFile(path);
        ASSERT_GE(fd, 0);
        SignalStorm storm(2, true);
        int64_t start = monotonicMs();
        EXPECT_EQ(qxLockWithDeadline(fd, F_WRLCK, timeoutMs), 0);
        int64_t took = monotonicMs() - start;
        // The holder lets go after 200 ms, but its time may start before the clock is read here;
        // the bound of 150 allows for that head start.
        EXPECT_GE(took, 150);
        // Half of the 3000 ms time-out, so success must come from the release and not from a last
        // try at the deadline.
        EXPECT_LT(took, 1500);
        // Confirms that the 0 above stands for a real lock: another taker is now refused.
        EXPECT_FALSE(lockableElsewhere(path));
        close(fd);
    }
}

// A wait leaves the caller's signal state as it found it: the wake-up
// signal's handler and the thread's mask, the caller's interval timer, and
// no wake-up signal pending once the wait is over.
TEST(LockFile, LeavesSignalStateAsItWas)
{
    qxtest::FixtureRoot root;
    const std::string path = root.file(kLock);
    LockHolder holder = holding(path);
    ASSERT_TRUE(holder.locked);
    const int wake = qxLockWakeSignal();
    // Runs once with the wake-up signal open and once with it blocked, since a wait that needs the
    // signal has to change the mask in one of the two.
    for (bool blocked : {false, true}) {
        SCOPED_TRACE(blocked);
        struct sigaction mine;
        memset(&mine, 0, sizeof mine);
        // A disposition that is easy to recognise afterwards; a handler left behind by the wait
        // would differ from it.
        mine.sa_handler = SIG_IGN;
        struct sigaction before;
        ASSERT_EQ(sigaction(wake, &mine, &before), 0);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, wake);
        sigset_t maskBefore;
        ASSERT_EQ(pthread_sigmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &set, &maskBefore), 0);
        sigset_t maskSet;
        // Two masks are kept: maskSet is what the wait must give back, maskBefore is what the test
        // itself restores at the end.
        pthread_sigmask(SIG_SETMASK, nullptr, &maskSet);
        struct itimerval alarmAt;
        memset(&alarmAt, 0, sizeof alarmAt);
        // Far enough away not to fire during the test. A wait that used this timer for itself
        // would lose the setting, and the check for more than 90 seconds left would fail.
        alarmAt.it_value.tv_sec = 100;
        ASSERT_EQ(setitimer(ITIMER_REAL, &alarmAt, nullptr), 0);

        int fd = qxOpenLockFile(path);
        ASSERT_GE(fd, 0);
        // Several waits in a row, starting with one so short that its wake-up may come before the
        // wait has properly begun.
        for (int timeoutMs : {1, 20, 60})
            EXPECT_EQ(qxLockWithDeadline(fd, F_WRLCK, timeoutMs), ETIMEDOUT);
        close(fd);

        struct sigaction after;
        sigaction(wake, nullptr, &after);
        EXPECT_TRUE(after.sa_handler == SIG_IGN);
        sigset_t maskAfter;
        pthread_sigmask(SIG_SETMASK, nullptr, &maskAfter);
        EXPECT_EQ(sigismember(&maskAfter, wake), sigismember(&maskSet, wake));
        EXPECT_EQ(sigismember(&maskAfter, SIGALRM), sigismember(&maskSet, SIGALRM));
        sigset_t pending;
        sigpending(&pending);
        // In the blocked round a wake-up signal sent too late would stay pending and show up here.
        EXPECT_FALSE(sigismember(&pending, wake));
        struct itimerval left;
        getitimer(ITIMER_REAL, &left);
        EXPECT_GT(left.it_value.tv_sec, 90);

        memset(&alarmAt, 0, sizeof alarmAt);
        setitimer(ITIMER_REAL, &alarmAt, nullptr);
        // The mask goes back while the wake-up signal is still ignored; a leftover one is then
        // dropped instead of meeting the former action.
        pthread_sigmask(SIG_SETMASK, &maskBefore, nullptr);
        sigaction(wake, &before, nullptr);
    }
}

// Only a held lock (EAGAIN, EACCES) and an interrupted request (EINTR) are
// tried again; any other error ends the attempt at once.
TEST(LockFile, OtherErrorsEndTheAttemptAtOnce)
{
    qxtest::FixtureRoot root;
    const std::string path = root.file(kLock);
    // A write lock needs a descriptor open for writing, so this one is refused with EBADF whoever
    // holds the lock.
    int readOnly = open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(readOnly, 0);
    int fd = qxOpenLockFile(path);
    ASSERT_GE(fd, 0);
    const struct {
        const char* name;
        int fd;
        short type;
        int err;
    } cases[] = {
        {"write lock on a read-only descriptor", readOnly, F_WRLCK, EBADF},
        {"closed descriptor", 1000, F_WRLCK, EBADF},
        {"no such lock type", fd, 77, EINVAL},
    };
    // The lock is held during the cases, so an error wrongly taken for "busy" would keep the call
    // retrying for its 2000 ms.
    LockHolder holder = holding(path);
    ASSERT_TRUE(holder.locked);
    for (const auto& c : cases) {
        for (const Owner& o : kOwners) {
            SCOPED_TRACE(std::string(c.name) + ", " + o.name);
            int64_t start = monotonicMs();
            EXPECT_EQ(qxLockWithDeadline(c.fd, c.type, 2000, o.owner), c.err);
            EXPECT_LT(monotonicMs() - start, 100);
        }
    }
    // A held lock and no time to wait: one try.
    int64_t start = monotonicMs();
    // With no time to wait a held lock gives EWOULDBLOCK; ETIMEDOUT is kept for a wait that ran
    // out.
    EXPECT_EQ(qxLockWithDeadline(fd, F_WRLCK, 0), EWOULDBLOCK);
    EXPECT_LT(monotonicMs() - start, 100);
    close(fd);
    close(readOnly);
}

TEST(LockFile, ClosingTheDescriptorReleasesTheLock)
{
    qxtest::FixtureRoot root;
    const std::string path = root.file(kLock);
    for (const Owner& o : kOwners) {
        SCOPED_TRACE(o.name);
        int fd = qxOpenLockFile(path);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(qxLockWithDeadline(fd, F_WRLCK, 0, o.owner), 0);
        // Checked before the close as well, so that the success after it can only come from the
        // release.
        EXPECT_FALSE(lockableElsewhere(path));
        close(fd);
        // No unlock call comes before this: closing has to be enough for both kinds of owner.
        EXPECT_TRUE(lockableElsewhere(path));
    }
}

// A process lock is the process's: taking it again through another
// descriptor succeeds. An open-file lock is the descriptor's: a second one
// is refused until the first is unlocked.
TEST(LockFile, OwnersOfTheLock)
{
    qxtest::FixtureRoot root;
    const std::string path = root.file(kLock);
    // Two separate opens, not a dup: duplicates share one open file, and an open-file lock would
    // then not keep them apart.
    int a = qxOpenLockFile(path);
    int b = qxOpenLockFile(path);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_EQ(qxLockWithDeadline(a, F_WRLCK, 0), 0);
    EXPECT_EQ(qxLockWithDeadline(b, F_WRLCK, 0), 0);
    EXPECT_EQ(qxUnlock(a), 0);
    // The process has a single lock on the file, so unlocking through a also ends what b was
    // granted.
    EXPECT_TRUE(lockableElsewhere(path));

    ASSERT_EQ(qxLockWithDeadline(a, F_WRLCK, 0, QxLockOwner::OpenFile), 0);
    // The same process asks again, yet it has to wait: here each descriptor counts as an owner of
    // its own.
    EXPECT_EQ(qxLockWithDeadline(b, F_WRLCK, 50, QxLockOwner::OpenFile), ETIMEDOUT);
    EXPECT_EQ(qxUnlock(a, QxLockOwner::OpenFile), 0);
    EXPECT_EQ(qxLockWithDeadline(b, F_WRLCK, 0, QxLockOwner::OpenFile), 0);
    close(a);
    close(b);
}

TEST(Clock, DeadlineCountsDownAndStaysPassed)
{
    QxDeadline soon(30);
    EXPECT_FALSE(soon.passed());
    EXPECT_LE(soon.leftMs(), 30);
    EXPECT_GT(soon.leftMs(), 0);
    // 40 ms against a deadline of 30, so it has passed by about 10 ms when the pause ends.
    struct timespec pause = {0, 40 * 1000000L};
    nanosleep(&pause, nullptr);
    EXPECT_TRUE(soon.passed());
    // What is left stops at 0 and does not turn negative, so it can be handed on as a wait time.
    EXPECT_EQ(soon.leftNs(), 0);
    struct timespec left = soon.left();
    EXPECT_EQ(left.tv_sec, 0);
    EXPECT_EQ(left.tv_nsec, 0);
    // A negative period is a deadline that has passed from the start.
    EXPECT_TRUE(QxDeadline(-5).passed());
}

}   // namespace
