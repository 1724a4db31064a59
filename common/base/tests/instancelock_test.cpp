// The single-instance lock of the daemons.
#include "instancelock.h"

#include "qxtest.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char* const kLock = "/var/qxserver/test.lock";

// Forks a child that tries the lock and exits 0 when it got it, 2 when
// another process holds it, 3 for any other refusal.
int tryInChild(const std::string& path)
{
    pid_t pid = fork();
    if (pid == 0) {
        // The descriptor is never closed by hand: it goes with the child's exit, so a successful
        // try leaves the file unlocked again.
        int fd = qxInstanceLock(path);
        _exit(fd >= 0 ? 0 : errno == EAGAIN || errno == EACCES ? 2 : 3);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(InstanceLock, MissingFileIsCreatedPrivateAndLocked)
{
    qxtest::FixtureRoot root;
    std::string path = root.file(kLock);
    int fd = qxInstanceLock(path);
    ASSERT_GE(fd, 0);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(tryInChild(path), 2);
    close(fd);
    // The same path gave 2 while fd was open, so closing the descriptor is all it takes to release
    // the lock.
    EXPECT_EQ(tryInChild(path), 0);
}

TEST(InstanceLock, ForkedChildIsRefusedUntilTheHolderHasGone)
{
    // What a detaching daemon meets: the lock of the starting process is
    // not its child's, and it is free only once that process has ended.
    qxtest::FixtureRoot root;
    std::string path = root.file(kLock);
    // The holder reports through the pipe once it has tried the lock, so the checks below cannot
    // run too early.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t holder = fork();
    if (holder == 0) {
        int fd = qxInstanceLock(path);
        char c = fd >= 0 ? 'y' : 'n';
        if (write(ready[1], &c, 1) != 1)
            _exit(1);
        // Keeps the process, and with it the lock, until the test stops it.
        pause();
        _exit(0);
    }
    // With the parent's copy closed, a holder that dies before writing makes the read return 0
    // instead of blocking for good.
    close(ready[1]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    ASSERT_EQ(c, 'y');
    EXPECT_EQ(tryInChild(path), 2);
    // The test process itself is refused as well, not only a child of its own.
    EXPECT_EQ(qxInstanceLock(path), -1);
    pid_t gone = holder;
    qxtest::stopChild(gone);
    int fd = qxInstanceLock(path);
    EXPECT_GE(fd, 0);
    if (fd >= 0)
        close(fd);
}

TEST(InstanceLock, RefusesWhatIsNotALockFileOfOurs)
{
    qxtest::FixtureRoot root;
    std::string target = root.file("/var/qxserver/target");
    qxtest::writeFile(target, "");
    const struct {
        const char* name;
        // Plain function pointers, so the lambdas cannot capture and get both paths as arguments.
        void (*make)(const std::string& path, const std::string& target);
    } cases[] = {
        {"symlink", [](const std::string& p, const std::string& t) { ASSERT_EQ(symlink(t.c_str(), p.c_str()), 0); }},
        {"directory", [](const std::string& p, const std::string&) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); }},
        {"fifo", [](const std::string& p, const std::string&) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
    };
    for (const auto& c : cases) {
        std::string path = root.file(std::string("/var/qxserver/") + c.name + ".lock");
        c.make(path, target);
        errno = 0;
        EXPECT_EQ(qxInstanceLock(path), -1) << c.name;
        // EAGAIN would read as "another instance runs"; a file of the wrong kind must be told
        // apart from a held lock. errno was set to 0 before, so the refusal must have set it.
        EXPECT_NE(errno, EAGAIN) << c.name;
        EXPECT_NE(errno, 0) << c.name;
    }
}

TEST(InstanceLock, RefusesAFileOfAnotherUser)
{
    QX_REQUIRE(geteuid() == 0, "needs root to give the file away");
    qxtest::FixtureRoot root;
    std::string path = root.file(kLock);
    qxtest::writeFile(path, "");
    // Root runs this test, so 4242 is certain to be a user other than the caller.
    ASSERT_EQ(chown(path.c_str(), 4242, 4242), 0);
    errno = 0;
    EXPECT_EQ(qxInstanceLock(path), -1);
    EXPECT_EQ(errno, EPERM);
}

}   // namespace
