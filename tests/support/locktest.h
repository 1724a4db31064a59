// Tests of file locks: a lock held by another process, a probe from another
// process, and a storm of signals that interrupts every blocking call.
#ifndef QX_TEST_LOCKTEST_H
#define QX_TEST_LOCKTEST_H

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qxtest {

namespace lockdetail {

inline bool readByte(int fd, char& c)
{
    for (;;) {
        ssize_t n = read(fd, &c, 1);
        if (n == 1)
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        return false;
    }
}

inline void writeByte(int fd, char c)
{
    while (write(fd, &c, 1) < 0 && errno == EINTR) {
    }
}

inline void reap(pid_t pid)
{
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

inline volatile sig_atomic_t alarms = 0;
inline volatile sig_atomic_t usr1s = 0;
inline void onAlarm(int)
{
    alarms = alarms + 1;
}
inline void onUsr1(int)
{
    usr1s = usr1s + 1;
}

}   // namespace lockdetail

// Another process that holds a lock: take() runs in it and tells whether the
// lock is held; it keeps it until release(), or by itself for holdMs when that
// is given, and then lets go with letGo().
class LockHolder {
public:
    LockHolder(const std::function<bool()>& take, const std::function<bool()>& letGo, int holdMs = 0)
    {
        int up[2];
        int down[2];
        if (pipe(up) != 0 || pipe(down) != 0)
            abort();
        pid = fork();
        if (pid == 0) {
            close(up[0]);
            close(down[1]);
            bool ok = take();
            lockdetail::writeByte(up[1], ok ? 'L' : 'F');
            if (!ok)
                _exit(1);
            char c;
            if (holdMs > 0) {
                struct timespec pause = {holdMs / 1000, (holdMs % 1000) * 1000000L};
                while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
                }
            } else {
                lockdetail::readByte(down[0], c);
            }
            lockdetail::writeByte(up[1], letGo() ? 'R' : 'F');
            lockdetail::readByte(down[0], c);   // until the test lets go
            _exit(0);
        }
        close(up[1]);
        close(down[0]);
        fromChild = up[0];
        toChild = down[1];
        char c = 0;
        locked = lockdetail::readByte(fromChild, c) && c == 'L';
    }
    ~LockHolder()
    {
        close(toChild);
        close(fromChild);
        lockdetail::reap(pid);
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    // Asks a holder without its own time to let go; true once it did.
    bool release()
    {
        lockdetail::writeByte(toChild, 'r');
        char c = 0;
        return lockdetail::readByte(fromChild, c) && c == 'R';
    }

    bool locked = false;

private:
    pid_t pid = -1;
    int toChild = -1;
    int fromChild = -1;
};

// Whether another process could take the whole-file write lock right now.
inline bool lockableElsewhere(const std::string& path)
{
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        struct flock fl;
        memset(&fl, 0, sizeof fl);
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        _exit(fd >= 0 && fcntl(fd, F_SETLK, &fl) == 0 ? 0 : 1);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// While it lives: SIGALRM from the interval timer every alarmMs and, with
// usr1FromElsewhere, SIGUSR1 from another process every millisecond, both
// handled without SA_RESTART, so every blocking call of the test process is
// interrupted over and over. alarms() and usr1s() count what arrived.
class SignalStorm {
public:
    explicit SignalStorm(int alarmMs, bool usr1FromElsewhere = false)
    {
        lockdetail::alarms = 0;
        lockdetail::usr1s = 0;
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sigemptyset(&sa.sa_mask);
        sa.sa_handler = lockdetail::onAlarm;
        sigaction(SIGALRM, &sa, &previousAlarm);
        sa.sa_handler = lockdetail::onUsr1;
        sigaction(SIGUSR1, &sa, &previousUsr1);
        struct itimerval timer;
        timer.it_interval.tv_sec = 0;
        timer.it_interval.tv_usec = alarmMs * 1000;
        timer.it_value = timer.it_interval;
        setitimer(ITIMER_REAL, &timer, nullptr);
        if (usr1FromElsewhere) {
            pid_t parent = getpid();
            sender = fork();
            if (sender == 0) {
                for (;;) {
                    kill(parent, SIGUSR1);
                    usleep(1000);
                }
            }
        }
    }
    ~SignalStorm()
    {
        if (sender > 0) {
            kill(sender, SIGKILL);
            lockdetail::reap(sender);
        }
        struct itimerval off;
        memset(&off, 0, sizeof off);
        setitimer(ITIMER_REAL, &off, nullptr);
        sigaction(SIGALRM, &previousAlarm, nullptr);
        sigaction(SIGUSR1, &previousUsr1, nullptr);
    }
    SignalStorm(const SignalStorm&) = delete;
    SignalStorm& operator=(const SignalStorm&) = delete;

    static int alarms() { return lockdetail::alarms; }
    static int usr1s() { return lockdetail::usr1s; }

private:
    pid_t sender = -1;
    struct sigaction previousAlarm;
    struct sigaction previousUsr1;
};

}   // namespace qxtest

#endif
