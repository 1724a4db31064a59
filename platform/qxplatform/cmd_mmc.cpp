// qxplatform mmc: the management controller.
#include "command.h"

#include "qxmcuapi.h"
#include "qxmcusim.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void mmcUsage(FILE* out)
{
    fprintf(out, "usage: qxplatform mmc show\n"
                 "       qxplatform mmc present|absent\n"
                 "       qxplatform mmc add-time SECONDS|auto\n"
                 "       qxplatform mmc fail none|open|info|close|wdget|wdset|wdreset[,...]\n"
                 "       qxplatform mmc watchdog\n"
                 "       qxplatform mmc expire\n"
                 "       qxplatform mmc reboot\n"
                 "       qxplatform mmc advance SECONDS\n"
                 "add-time fixes the time of the most recent event-log addition the\n"
                 "  controller reports (seconds of its local-time clock); auto reports\n"
                 "  the newest record's time stamp as that clock shows it.\n"
                 "fail makes RetryMMC_OpenDevice (open), MMC_GetSELInfo (info),\n"
                 "  RetryMMC_CloseDevice (close) or the watchdog's get, set and reset\n"
                 "  calls fail.\n"
                 "watchdog shows the operating-system watchdog and the machine's boots;\n"
                 "  expire lets a running watchdog expire now (its action is carried\n"
                 "  out on the simulated machine); reboot resets the machine as an\n"
                 "  operator would (the watchdog stops, its expiration flags stay);\n"
                 "  advance moves the controller's clock on (1..86400 seconds), so a\n"
                 "  countdown that runs out meanwhile expires.\n");
}

int usageError(const char* what)
{
    return platformUsageError("mmc", mmcUsage, what);
}

// Prints the message itself and returns an exit code instead of the error number, so callers only
// pass a failure on.
int loadState(qxmcusim::State& s)
{
    int err = qxmcusim::load(s);
    if (err != 0) {
        fprintf(stderr, "qxplatform mmc: cannot read %s: %s\n", qxmcusim::stateFile().c_str(), strerror(err));
        return QXPLATFORM_FAILED;
    }
    return QXPLATFORM_OK;
}

const char* actionName(unsigned action)
{
    switch (action & 7) {
    case 0:
        return "no action";
    case 1:
        return "hard reset";
    case 2:
        return "power down";
    case 3:
        return "power cycle";
    default:
        return "reserved";
    }
}

const char* useName(unsigned use)
{
    switch (use & 7) {
    case 1:
        return "BIOS FRB2";
    case 2:
        return "BIOS POST";
    case 3:
        return "OS load";
    case 4:
        return "SMS/OS";
    case 5:
        return "OEM";
    default:
        return "unset";
    }
}

// The watchdog as the controller holds it now, without the device calls:
// it shows even when those are switched to fail.
int watchdogShow()
{
    qxmcusim::State s;
    int64_t now = 0;
    int err = qxmcusim::update([&](qxmcusim::State& state, int64_t at) {
        s = state;
        now = at;
        return false;
    });
    if (err != 0) {
        fprintf(stderr, "qxplatform mmc: cannot read %s: %s\n", qxmcusim::stateFile().c_str(), strerror(err));
        return QXPLATFORM_FAILED;
    }
    const qxmcusim::Watchdog& wd = s.watchdog;
    uint16_t present = qxmcusim::presentCountdown(s, now);
    if (!wd.programmed)
        printf("watchdog: not set since power-on\n");
    else
        printf("watchdog: %s, timer use %u (%s), action %u (%s), pre-timeout %u, initial countdown %u (%u.%u s), "
               "present countdown %u (%u.%u s), kicks %u\n",
               wd.running ? "running" : "stopped", wd.use & 7u, useName(wd.use), wd.action & 7u, actionName(wd.action),
               wd.preTimeout, wd.initial, wd.initial / 10u, wd.initial % 10u, present, present / 10u, present % 10u,
               wd.resets);
    printf("expiration flags: 0x%02X%s\n", wd.flags,
           (wd.flags & MMC_WATCHDOG_EXPIRED_SMS_OS) ? " (SMS/OS watchdog expired)" : "");
    printf("machine: %u boots, %u watchdog expiries, last reset: %s\n", s.boots, s.expiries, s.lastReset.c_str());
    return QXPLATFORM_OK;
}

int mmcShow()
{
    qxmcusim::State s;
    int rc = loadState(s);
    if (rc != QXPLATFORM_OK)
        return rc;
    printf("controller: %s\n", s.present ? "present" : "absent");
    if (!s.present)
        return QXPLATFORM_OK;
    rc = RetryMMC_OpenDevice();
    if (rc != MMC_SUCCESS) {
        printf("open failed (controller error %d)\n", rc);
        return QXPLATFORM_OK;
    }
    uint8_t version = 0, support = 0;
    uint16_t entries = 0, freeSpace = 0;
    uint32_t addTime = 0, eraseTime = 0;
    rc = MMC_GetSELInfo(&version, &entries, &freeSpace, &addTime, &eraseTime, &support);
    if (rc == MMC_SUCCESS)
        printf("SEL version 0x%02X, %u records, %u bytes free, most recent addition %u%s, erase %u\n", version, entries,
               freeSpace, addTime, s.fixedAddTime ? " (fixed)" : "", eraseTime);
    else
        printf("get SEL info failed (controller error %d)\n", rc);
    int closed = RetryMMC_CloseDevice();
    if (closed != MMC_SUCCESS)
        printf("close failed (controller error %d)\n", closed);
    return watchdogShow();
}

// expire, reboot and advance: changes of the watchdog's clock and machine.
int watchdogChange(int argc, char** argv)
{
    const char* verb = argv[1];
    long long seconds = 0;
    if (strcmp(verb, "advance") == 0) {
        if (argc != 3)
            return usageError("advance takes SECONDS");
        char* end = nullptr;
        errno = 0;
        // errno is cleared first because strtoll sets it on overflow but does not reset it on
        // success. The end pointer must reach the terminator, so "60s" is refused, as are 0 and
        // 86401.
        seconds = strtoll(argv[2], &end, 10);
        if (argv[2][0] == '\0' || errno != 0 || *end != '\0' || seconds < 1 || seconds > 86400)
            return usageError("advance: not a number of seconds (1..86400)");
    } else if (argc != 2) {
        return usageError("expire and reboot take no arguments");
    }
    // Carries the answer out of the callback, since the return value of update only tells about
    // errors with the state file.
    bool refused = false;
    int err = qxmcusim::update([&](qxmcusim::State& state, int64_t now) {
        if (strcmp(verb, "expire") == 0) {
            // expire gives false when the watchdog is not running. The callback then returns false
            // too, and the message is printed after update has returned.
            refused = !qxmcusim::expire(state, now);
            return !refused;
        }
        if (strcmp(verb, "reboot") == 0) {
            qxmcusim::reboot(state, now);
            return true;
        }
        // The offset is in milliseconds and adds up over several runs: two advances of 90 seconds
        // give 180000.
        state.clockOffsetMs += seconds * 1000;
        // The time passed to the callback was taken before the offset changed, so the clock is
        // read again. Settling with the old time would miss a countdown that ran out within the
        // skipped span.
        qxmcusim::settle(state, qxmcusim::clockMs(state));
        return true;
    });
    if (err != 0) {
        fprintf(stderr, "qxplatform mmc: cannot update %s: %s\n", qxmcusim::stateFile().c_str(), strerror(err));
        return QXPLATFORM_FAILED;
    }
    if (refused) {
        fprintf(stderr, "qxplatform mmc: the watchdog is not running\n");
        return QXPLATFORM_FAILED;
    }
    // Reports the outcome from a fresh read, after the change has been stored.
    return watchdogShow();
}

// Declared ahead because the callback in runMmc calls it before its definition.
int changeSettings(int argc, char** argv, qxmcusim::State& s);

int runMmc(int argc, char** argv)
{
    if (argc < 2)
        return usageError("missing verb");
    const char* verb = argv[1];
    if (strcmp(verb, "show") == 0) {
        if (argc != 2)
            return usageError("show takes no arguments");
        return mmcShow();
    }
    if (strcmp(verb, "watchdog") == 0) {
        if (argc != 2)
            return usageError("watchdog takes no arguments");
        return watchdogShow();
    }
    if (strcmp(verb, "expire") == 0 || strcmp(verb, "reboot") == 0 || strcmp(verb, "advance") == 0)
        return watchdogChange(argc, argv);
    // Under the controller's lock: a service kicking the watchdog meanwhile
    // keeps its kicks.
    int rc = QXPLATFORM_OK;
    int err = qxmcusim::update([&](qxmcusim::State& s, int64_t) {
        // A usage error is printed inside the callback, which then returns false so that the state
        // is not kept. rc holds the result of the arguments and err that of the state file, and
        // both have to be good before success is printed.
        rc = changeSettings(argc, argv, s);
        return rc == QXPLATFORM_OK;
    });
    if (err != 0) {
        fprintf(stderr, "qxplatform mmc: cannot write %s: %s\n", qxmcusim::stateFile().c_str(), strerror(err));
        return QXPLATFORM_FAILED;
    }
    if (rc == QXPLATFORM_OK)
        printf("controller state written\n");
    return rc;
}

// present, absent, add-time and fail.
int changeSettings(int argc, char** argv, qxmcusim::State& s)
{
    const char* verb = argv[1];
    if (strcmp(verb, "present") == 0 || strcmp(verb, "absent") == 0) {
        if (argc != 2)
            return usageError("present and absent take no arguments");
        s.present = strcmp(verb, "present") == 0;
    } else if (strcmp(verb, "add-time") == 0) {
        if (argc != 3)
            return usageError("add-time takes SECONDS or auto");
        if (strcmp(argv[2], "auto") == 0) {
            s.fixedAddTime = false;
        } else {
            const char* text = argv[2];
            char* end = nullptr;
            errno = 0;
            unsigned long long v = strtoull(text, &end, 0);
            if (*text == '\0' || *text == '-' || *text == '+' || errno != 0 || *end != '\0' || v > 0xFFFFFFFFull)
                return usageError("add-time: not a number of seconds (0..4294967295)");
            s.fixedAddTime = true;
            s.addTime = static_cast<uint32_t>(v);
        }
    } else if (strcmp(verb, "fail") == 0) {
        const char* failList = "fail takes none or a list of open, info, close, wdget, wdset, wdreset";
        if (argc != 3)
            return usageError(failList);
        int mask = qxmcusim::FAIL_NONE;
        if (strcmp(argv[2], "none") != 0) {
            std::string list = argv[2];
            size_t from = 0;
            for (;;) {
                size_t comma = list.find(',', from);
                std::string word = list.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
                const struct {
                    const char* name;
                    int bit;
                } names[] = {{"open", qxmcusim::FAIL_OPEN},    {"info", qxmcusim::FAIL_SEL_INFO},
                             {"close", qxmcusim::FAIL_CLOSE},  {"wdget", qxmcusim::FAIL_WD_GET},
                             {"wdset", qxmcusim::FAIL_WD_SET}, {"wdreset", qxmcusim::FAIL_WD_RESET}};
                int bit = 0;
                for (const auto& n : names) {
                    if (word == n.name)
                        bit = n.bit;
                }
                if (bit == 0)
                    return usageError(failList);
                mask |= bit;
                if (comma == std::string::npos)
                    break;
                from = comma + 1;
            }
        }
        s.failures = mask;
    } else {
        return usageError("unknown verb");
    }
    return QXPLATFORM_OK;
}

}   // namespace

QXPLATFORM_COMMAND(mmc, "mmc",
                   "management controller: show, present, absent, add-time, fail, watchdog, expire, reboot, advance",
                   runMmc, mmcUsage);
