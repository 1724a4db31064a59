// The NIC block's System V wrappers, each test in a private IPC namespace so
// that no segment of the machine is touched and tests cannot meet each other.
#include "SharedMemory.h"
#include "Semaphore.h"

#include "qxpaths.h"
#include "qxtest.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sched.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Gives each test an IPC namespace of its own and a key file in a fixture root, so the fixed key
// finds only what the test itself created.
class ShmTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes before any shmget or semget, since keys and ids belong to the namespace a process
        // is in.
        QX_REQUIRE(qxtest::enterPrivateIpc(), "no private IPC namespace (unshare -ri) on this machine");
        // ftok needs an existing file and uses its identity, not its contents.
        root.write(kNicShmKeyFile, "#!/bin/sh\n");
    }
    void TearDown() override
    {
        // Whatever a test created goes with it.
        key_t key = nic_parm_key();
        // Size 0 without IPC_CREAT only looks up an existing segment and never makes one; the
        // semget call below works the same way.
        int shm = shmget(key, 0, 0);
        if (shm != -1)
            shmctl(shm, IPC_RMID, nullptr);
        int sem = semget(key, 0, 0);
        if (sem != -1)
            semctl(sem, 0, IPC_RMID);
    }

    // Reads the lock's state from the kernel: 1 is free, 0 is held.
    static int semValue(const Semaphore& s) { return semctl(s.getSemaphoreID(), 0, GETVAL); }

    qxtest::FixtureRoot root;
};

TEST_F(ShmTest, AttacherWithoutDaemonFailsEveryStepAndStaysUsable)
{
    SharedMemory shm(168, 0600);
    Semaphore sem(1, 0600, false);
    EXPECT_EQ(-1, shm.getOperationStatus());
    EXPECT_EQ("shmget() failed", shm.getOperationStatusString());
    EXPECT_EQ(-1, sem.getOperationStatus());
    EXPECT_EQ("semget() failed", sem.getOperationStatusString());

    // The status is sticky, so it is cleared to let the next failure show as its own.
    sem.setOperationStatus(0);
    shm.setOperationStatus(0);
    // The id is -1, so semtimedop fails with EINVAL and lock gives up at once, without waiting out
    // its timeout.
    sem.lock();
    shm.attach();
    EXPECT_EQ("semop() failed", sem.getOperationStatusString());
    EXPECT_EQ("shmat() failed", shm.getOperationStatusString());
    EXPECT_EQ(nullptr, shm.getBuffer());

    // Nothing to undo: neither call may report a failure of its own.
    shm.setOperationStatus(0);
    sem.setOperationStatus(0);
    shm.detach();
    shm.destroy();
    sem.destroy();
    EXPECT_EQ(0, shm.getOperationStatus());
    EXPECT_EQ(0, sem.getOperationStatus());
    EXPECT_EQ(-1, shm.getSegmentID());
}

TEST_F(ShmTest, AttacherSeesTheCreatorsBlockUnderTheLock)
{
    SharedMemory owner(168, IPC_CREAT | 0600);
    Semaphore ownerSem(1, IPC_CREAT | 0600, true);
    ASSERT_EQ(0, owner.getOperationStatus());
    ASSERT_EQ(0, ownerSem.getOperationStatus());
    EXPECT_EQ(1, semValue(ownerSem));
    owner.attach();
    ASSERT_NE(nullptr, owner.getBuffer());
    // Any offset within the 168 bytes would do; the attacher must read the same byte through its
    // own mapping.
    static_cast<char*>(owner.getBuffer())[130] = 42;

    SharedMemory shm(168, 0600);
    Semaphore sem(1, 0600, false);
    ASSERT_EQ(0, shm.getOperationStatus());
    EXPECT_EQ(owner.getSegmentID(), shm.getSegmentID());
    sem.lock();
    EXPECT_EQ(0, semValue(sem));
    shm.attach();
    ASSERT_NE(nullptr, shm.getBuffer());
    EXPECT_EQ(42, static_cast<char*>(shm.getBuffer())[130]);
    shm.detach();
    sem.unlock();
    EXPECT_EQ(nullptr, shm.getBuffer());
    EXPECT_EQ(1, semValue(sem));
    EXPECT_EQ(0, shm.getOperationStatus());
    EXPECT_EQ(0, sem.getOperationStatus());

    // The daemon's way out removes both; an attacher then finds nothing.
    ownerSem.lock();
    // The segment goes while the lock is held, and the set goes last because unlock still needs
    // it.
    owner.destroy();
    ownerSem.unlock();
    ownerSem.destroy();
    EXPECT_EQ(0, owner.getOperationStatus());
    EXPECT_EQ(0, ownerSem.getOperationStatus());
    SharedMemory late(168, 0600);
    EXPECT_EQ(-1, late.getOperationStatus());
}

TEST_F(ShmTest, AttacherOfWrongSizeIsRefused)
{
    SharedMemory owner(168, IPC_CREAT | 0600);
    // shmget refuses a size larger than the existing segment's; a smaller one would be accepted.
    SharedMemory bigger(4096, 0600);
    EXPECT_EQ(-1, bigger.getOperationStatus());
}

TEST_F(ShmTest, SecondCreatorSharesTheSetWithoutFreeingAHeldLock)
{
    Semaphore first(1, IPC_CREAT | 0600, true);
    EXPECT_EQ(1, semValue(first));
    first.lock();
    EXPECT_EQ(0, semValue(first));
    // Setting the value again would admit a second holder beside the first.
    Semaphore second(1, IPC_CREAT | 0600, true);
    // The exclusive semget fails with EEXIST, so create falls back to a plain lookup and skips
    // SETVAL. The status stays 0 because this is no failure.
    EXPECT_EQ(0, second.getOperationStatus());
    EXPECT_EQ(first.getSemaphoreID(), second.getSemaphoreID());
    EXPECT_EQ(0, semValue(second));
    first.unlock();
    EXPECT_EQ(1, semValue(second));
}

TEST_F(ShmTest, MissingInitScriptStillMeetsOnOneKey)
{
    ASSERT_EQ(0, unlink(root.file(kNicShmKeyFile).c_str()));
    // Key -1 is an ordinary key, unlike IPC_PRIVATE, which is 0, so creator and attacher still
    // find the same segment.
    EXPECT_EQ(static_cast<key_t>(-1), nic_parm_key());
    SharedMemory owner(168, IPC_CREAT | 0600);
    SharedMemory shm(168, 0600);
    ASSERT_EQ(0, shm.getOperationStatus());
    EXPECT_EQ(owner.getSegmentID(), shm.getSegmentID());
}

TEST_F(ShmTest, LockOfAProcessThatDiedIsReturned)
{
    Semaphore owner(1, IPC_CREAT | 0600, true);
    pid_t pid = fork();
    ASSERT_NE(-1, pid);
    if (pid == 0) {
        Semaphore sem(1, 0600, false);
        sem.lock();
        // SIGKILL cannot be caught, so no unlock runs in the child; the kernel's SEM_UNDO
        // adjustment alone must raise the value from 0 to 1.
        raise(SIGKILL);
        _exit(3);
    }
    int status = 0;
    // The child has fully ended once waitpid returns, so its hold has been given back before the
    // clock starts.
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFSIGNALED(status));

    auto start = std::chrono::steady_clock::now();
    Semaphore sem(1, 0600, false);
    sem.lock();
    EXPECT_EQ(0, sem.getOperationStatus());
    // Without the undo, lock would wait its full ten seconds and fail; one second tells the two
    // outcomes apart.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    sem.unlock();
    EXPECT_EQ(1, semValue(sem));
}

// Short-lived processes racing on the block: the lock excludes them from each
// other, and their SEM_UNDO adjustments cancel out.
TEST_F(ShmTest, ManyShortLivedLockersExcludeEachOtherAndLeaveTheLockFree)
{
    SharedMemory owner(168, IPC_CREAT | 0600);
    Semaphore ownerSem(1, IPC_CREAT | 0600, true);
    owner.attach();
    ASSERT_NE(nullptr, owner.getBuffer());
    // volatile makes each access a real read or write of the shared memory.
    volatile unsigned* counter = static_cast<volatile unsigned*>(owner.getBuffer());
    *counter = 0;

    const int children = 10;
    const int pairs = 100;
    std::vector<pid_t> pids;
    for (int c = 0; c < children; ++c) {
        pid_t pid = fork();
        ASSERT_NE(-1, pid);
        if (pid == 0) {
            // Each child opens the segment and the set itself, as a separate program would.
            SharedMemory shm(168, 0600);
            Semaphore sem(1, 0600, false);
            for (int i = 0; i < pairs; ++i) {
                sem.lock();
                shm.attach();
                volatile unsigned* n = static_cast<volatile unsigned*>(shm.getBuffer());
                unsigned v = *n;
                // Yielding between the read and the write invites a lost update: without the lock
                // two children could both read 5 and both write 6.
                sched_yield();
                *n = v + 1;
                shm.detach();
                sem.unlock();
            }
            // A failure in any round leaves its status set, so one check at the end covers all
            // 100. _exit keeps the child from running the parent's test teardown.
            _exit(shm.getOperationStatus() == 0 && sem.getOperationStatus() == 0 ? 0 : 1);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // 10 children times 100 rounds make 1000; a smaller number means that increments were lost.
    EXPECT_EQ(static_cast<unsigned>(children * pairs), *counter);
    // Each lock and unlock pair leaves a net undo adjustment of zero, so the children's exits do
    // not move the value from 1.
    EXPECT_EQ(1, semValue(ownerSem));
}

}   // namespace
