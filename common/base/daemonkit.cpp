#include "daemonkit.h"

#include "foreground.h"
#include "instancelock.h"
#include "log.h"
#include "rootpath.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <string>
#include <sys/select.h>
#include <sys/stat.h>
#include <syslog.h>

namespace {

// Set by the handler, cleared by the loop.
volatile sig_atomic_t pending[NSIG];

// The daemon's own flag a signal also sets. Changed only while the signal
// is blocked, so the handler never sees half of an update.
struct AlsoSets {
    volatile sig_atomic_t* flag;
    sig_atomic_t value;
};
AlsoSets alsoSets[NSIG];

// The descriptor the waiting starting process reads; -1 when none waits.
int startFd = -1;
// The instance lock, held until the process ends: closing it, or any other
// descriptor of the same file, would drop the lock.
int instanceFd = -1;

bool valid(int sig)
{
    return sig > 0 && sig < NSIG;
}

sigset_t& handledSet()
{
    static sigset_t set = [] {
        sigset_t s;
        sigemptyset(&s);
        return s;
    }();
    return set;
}

void onSignal(int sig)
{
    qxRecordSignal(sig);
}

}   // namespace

volatile sig_atomic_t qxDaemonRunning = 1;

bool qxStartDaemon(const QxDaemonStart& start)
{
    // With a lock the starting process waits at least for the lock, so
    // that its exit status says whether this start made the daemon.
    bool wait = start.reportStart || start.lockPath != nullptr;
    bool detached = wait ? qxDaemonizeUntilStarted(startFd) : qxDaemonize();
    if (!detached)
        return false;
    umask(start.mask);
    openlog(start.identity, 0, LOG_DAEMON);
    // After the detach: a record lock does not pass to a forked child, so
    // only the process that stays can hold it.
    if (start.lockPath != nullptr && !qxClaimInstance(start.identity, start.lockPath))
        return false;
    if (!start.reportStart)
        qxDaemonReady();
    return true;
}

void qxDaemonReady()
{
    qxDaemonStarted(startFd);
}

bool qxClaimInstance(const char* identity, const char* path)
{
    std::string file = qxPath(path);
    int fd = qxInstanceLock(file);
    if (fd < 0) {
        if (errno == EAGAIN || errno == EACCES)
            log(LOG_WARNING, "error: %s is already running\n", identity);
        else
            log(LOG_WARNING, "error: cannot open the daemon lock file %s\n", file.c_str());
        return false;
    }
    // An earlier descriptor stays open too: closing it would drop this
    // process's lock.
    instanceFd = fd;
    return true;
}

bool qxHandleSignals(std::initializer_list<int> signals, unsigned flags, QxSignalFailure failed)
{
    bool ok = true;
    sigset_t installed;
    sigemptyset(&installed);
    for (int sig : signals) {
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = (flags & QX_SIGNAL_RESTART) ? SA_RESTART : 0;
        if (sigaction(sig, &sa, nullptr) != 0) {
            int error = errno;
            ok = false;
            if (failed != nullptr && !failed(sig, error))
                break;
            continue;
        }
        sigaddset(&handledSet(), sig);
        sigaddset(&installed, sig);
    }
    if (flags & QX_SIGNAL_HOLD)
        pthread_sigmask(SIG_BLOCK, &installed, nullptr);
    return ok;
}

bool qxIgnoreSignals(std::initializer_list<int> signals)
{
    bool ok = true;
    for (int sig : signals) {
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_handler = SIG_IGN;
        sigemptyset(&sa.sa_mask);
        if (sigaction(sig, &sa, nullptr) != 0) {
            ok = false;
            continue;
        }
        sigdelset(&handledSet(), sig);
        if (valid(sig))
            pending[sig] = 0;
    }
    return ok;
}

void qxStopOnSignal(int sig)
{
    qxSignalAlsoSets(sig, &qxDaemonRunning, 0);
}

void qxSignalAlsoSets(int sig, volatile sig_atomic_t* flag, sig_atomic_t value)
{
    if (!valid(sig))
        return;
    sigset_t one, old;
    sigemptyset(&one);
    sigaddset(&one, sig);
    pthread_sigmask(SIG_BLOCK, &one, &old);
    alsoSets[sig].flag = flag;
    alsoSets[sig].value = value;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void qxRecordSignal(int sig)
{
    if (!valid(sig))
        return;
    pending[sig] = 1;
    if (alsoSets[sig].flag != nullptr)
        *alsoSets[sig].flag = alsoSets[sig].value;
}

bool qxSignalPending(int sig)
{
    return valid(sig) && pending[sig] != 0;
}

bool qxTakeSignal(int sig)
{
    if (!qxSignalPending(sig))
        return false;
    pending[sig] = 0;
    return true;
}

bool qxTakeNotedSignals()
{
    if (qxTakeSignal(SIGHUP))
        log(LOG_INFO, "sighup\n");
    if (qxTakeSignal(SIGINT))
        log(LOG_INFO, "sigint\n");
    if (qxTakeSignal(SIGQUIT))
        log(LOG_INFO, "sigquit\n");
    if (qxTakeSignal(SIGABRT))
        log(LOG_INFO, "sigabrt\n");
    if (!qxTakeSignal(SIGTERM))
        return false;
    log(LOG_INFO, "sigterm received: stopping daemon\n");
    return true;
}

bool qxAnySignalPending()
{
    for (int sig = 1; sig < NSIG; ++sig) {
        if (pending[sig] != 0 && sigismember(&handledSet(), sig) == 1)
            return true;
    }
    return false;
}

void qxClearSignals()
{
    for (int sig = 1; sig < NSIG; ++sig)
        pending[sig] = 0;
}

const char* qxSignalName(int sig)
{
    static const struct {
        int sig;
        const char* name;
    } names[] = {
        {SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"}, {SIGABRT, "SIGABRT"}, {SIGTERM, "SIGTERM"},
        {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"}, {SIGPIPE, "SIGPIPE"}, {SIGALRM, "SIGALRM"}, {SIGCHLD, "SIGCHLD"},
    };
    for (const auto& n : names) {
        if (n.sig == sig)
            return n.name;
    }
    return "unknown";
}

bool qxSleep(unsigned seconds)
{
    // The handled signals stay blocked from the look at the flags until
    // pselect waits with them unblocked: one that comes in between ends the
    // wait instead of being missed for a whole period.
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &handledSet(), &previous);
    if (!qxAnySignalPending()) {
        sigset_t waitMask = previous;
        for (int sig = 1; sig < NSIG; ++sig) {
            if (sigismember(&handledSet(), sig) == 1)
                sigdelset(&waitMask, sig);
        }
        struct timespec ts = {static_cast<time_t>(seconds), 0};
        // -1 with EINTR is the wake-up, not an error.
        pselect(0, nullptr, nullptr, nullptr, &ts, &waitMask);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return qxAnySignalPending();
}
