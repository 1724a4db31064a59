#include "swvsvc.h"

#include "daemonkit.h"
#include "fileio.h"
#include "log.h"
#include "qxpaths.h"
#include "registry.h"
#include "rootpath.h"
#include "safefile.h"
#include "swvfiles.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

const char SUITE_VERSION_KEY[] = "SOFTWARE\\Quenmark\\Porlavix=Version";
const char SUITE_NAME[] = "QX Tarvane SNMP Agents";

std::string baselineValue(const DriverStruct& d)
{
    return std::string(d.szDrvName) + "," + std::to_string(static_cast<long long>(d.ByteSize)) + "," +
           historyDateLong(d.DrvDateAndTime) + "," + std::to_string(d.State) + "," + std::to_string(d.iType) + "," +
           d.szDrvVersion;
}

std::string baselinePath()
{
    return qxPath(kSwaBaselineFile);
}

// month/day/year hour:minute:second.flag back to a time.
time_t baselineTime(const std::string& text)
{
    struct tm tm;
    memset(&tm, 0, sizeof tm);
    int mon = 0, day = 0, year = 0, hour = 0, min = 0, sec = 0, dst = 0;
    // Date, hour and minute are required; seconds and flag stay 0 when they are absent. Anything
    // shorter gives time 0.
    if (sscanf(text.c_str(), "%d/%d/%d %d:%d:%d.%d", &mon, &day, &year, &hour, &min, &sec, &dst) < 5)
        return 0;
    // struct tm counts months from 0 and years from 1900: 9/9/2001 becomes month 8 and year 101.
    tm.tm_mon = mon - 1;
    tm.tm_mday = day;
    tm.tm_year = year - 1900;
    tm.tm_hour = hour;
    tm.tm_min = min;
    tm.tm_sec = sec;
    // The stored flag tells mktime which reading is meant when an hour occurs twice at the end of
    // daylight saving time.
    tm.tm_isdst = dst;
    return mktime(&tm);
}

}   // namespace

PollingConfig load_polling_config()
{
    PollingConfig c;
    const std::string path = qxPath(kSwaPollingFile);
    c.state = GetPrivateProfileInt("Polling", "State", 1, path.c_str());
    c.time = GetPrivateProfileInt("Polling", "Time", 17, path.c_str());
    return c;
}

bool pollDue(const PollingConfig& config, const struct tm& local, bool pollNow)
{
    if (config.state <= 0)
        return false;
    // Being asked replaces the time window but not the switch above. For hour 17, 17:05:59 is due
    // and 17:06:00 is not. The service looks about every five seconds, so one window brings many
    // passes.
    return pollNow || (local.tm_hour == config.time && local.tm_min < 6);
}

bool suiteVersion(std::string* version)
{
    unsigned length = 0;
    // The first call only asks for the length, so the buffer fits a version of whatever size, with
    // one byte more for the NUL.
    if (GetRegDataEx(SUITE_VERSION_KEY, nullptr, 0, &length) != 0)
        return false;
    std::vector<char> text(length + 1, '\0');
    if (GetRegData(SUITE_VERSION_KEY, text.data(), static_cast<unsigned>(text.size())) != 0)
        return false;
    *version = text.data();
    return true;
}

bool CreateRevisionHistoryBaseFile(bool force)
{
    if (!force && access(baselinePath().c_str(), R_OK) == 0)
        return true;
    // Collected before the file is touched: on failure the old baseline is still whole.
    if (!CollectDriversInfo()) {
        log(LOG_WARNING, "drivers not collected: the baseline %s is left as it was", kSwaBaselineFile);
        return false;
    }
    std::string text = "[Drivers]\n";
    // Keys run from 1 without a gap, because UpdateRevisionHistory stops at the first key that
    // holds nothing.
    for (int i = 0; i < nDrivers; ++i)
        text += std::to_string(i + 1) + "=" + baselineValue(DrvArray[i]) + "\n";
    std::string version;
    // An unreadable version leaves the section out, and UpdateRevisionHistory then records no
    // version change.
    if (suiteVersion(&version))
        text += "[AgentsVersion]\nversion=" + version + "\n";
    SwaLock lock;
    if (!lock.held())
        return false;
    int err = safeRewrite(baselinePath(), text);
    if (err != 0) {
        log(LOG_WARNING, "cannot write the baseline %s (errno=%d)", kSwaBaselineFile, err);
        return false;
    }
    return true;
}

bool GetRevisionHistoryItem(int k, DriverStruct& d)
{
    memset(&d, 0, sizeof d);
    char value[512] = {0};
    GetPrivateProfileString("Drivers", std::to_string(k).c_str(), "", value, sizeof value, baselinePath().c_str());
    if (value[0] == '\0')
        return false;
    std::vector<std::string> f = recordFields(value);
    snprintf(d.szDrvName, sizeof d.szDrvName, "%s", f[0].c_str());
    if (f.size() > 1)
        d.ByteSize = strtoll(f[1].c_str(), nullptr, 10);
    if (f.size() > 2)
        d.DrvDateAndTime = baselineTime(f[2]);
    if (f.size() > 3)
        d.State = static_cast<int>(strtol(f[3].c_str(), nullptr, 10));
    if (f.size() > 4)
        d.iType = static_cast<int>(strtol(f[4].c_str(), nullptr, 10));
    return true;
}

bool UpdateRevisionHistory(time_t now)
{
    const std::string changeDate = historyDate(now);
    if (!CollectDriversInfo()) {
        log(LOG_WARNING, "drivers not collected: revision history not compared");
        return false;
    }
    bool ok = true;
    DriverStruct item;
    for (int k = 1; GetRevisionHistoryItem(k, item); ++k) {
        const DriverStruct* row = nullptr;
        for (int i = 0; i < nDrivers && row == nullptr; ++i)
            if (strncmp(DrvArray[i].szDrvName, item.szDrvName, sizeof item.szDrvName) == 0)
                row = &DrvArray[i];
        if (row == nullptr || (row->DrvDateAndTime == item.DrvDateAndTime && row->ByteSize == item.ByteSize))
            continue;
        const std::string size = std::to_string(static_cast<long long>(item.ByteSize));
        const std::string date = historyDate(item.DrvDateAndTime);
        const std::string record = std::string(item.szDrvName) + "," + size + "," + date + "," +
                                   std::to_string(item.State) + "," + std::to_string(item.iType) + "," + size + " " +
                                   date + "," + changeDate + ",3";
        // Record and baseline under one lock: the next pass finds the change
        // recorded, whoever else writes the log meanwhile. A pass killed
        // between the two finds its record there and only moves the baseline.
        SwaLock lock;
        if (!lock.held() || !appendHistoryChangesLocked({record}) ||
            !WritePrivateProfileString("Drivers", std::to_string(k).c_str(), baselineValue(*row).c_str(),
                                       baselinePath().c_str())) {
            ok = false;
            continue;
        }
    }

    std::string version;
    char old[256] = {0};
    GetPrivateProfileString("AgentsVersion", "version", "", old, sizeof old, baselinePath().c_str());
    if (suiteVersion(&version) && old[0] != '\0' && version != old) {
        const std::string record = std::string(SUITE_NAME) + ",,,,1," + version + "," + changeDate + ",1";
        SwaLock lock;
        if (!lock.held() || !appendHistoryChangesLocked({record}) ||
            !WritePrivateProfileString("AgentsVersion", "version", version.c_str(), baselinePath().c_str()))
            ok = false;
    }
    return ok;
}

bool RHFilesErase()
{
    {
        // The inner block releases the lock before the rebuild, which takes the same lock itself.
        // A history that does not exist counts as erased.
        SwaLock lock;
        if (!lock.held())
            return false;
        if (unlink(qxPath(kSwaHistoryFile).c_str()) != 0 && errno != ENOENT) {
            log(LOG_WARNING, "cannot erase %s (errno=%d)", kSwaHistoryFile, errno);
            return false;
        }
    }
    return CreateRevisionHistoryBaseFile(true);
}

SwvService::SwvService() : cfg(load_polling_config()) {}

void SwvService::step(time_t now)
{
    // SIGHUP comes first so that the rest of the round already uses the new settings. The erase
    // stands before the polling test and therefore works with polling off as well.
    if (qxTakeSignal(SIGHUP))
        cfg = load_polling_config();
    if (qxTakeSignal(SIGUSR1))
        RHFilesErase();
    if (qxTakeSignal(SIGUSR2))
        pollNow = true;
    if (cfg.state <= 0)
        return;   // a poll asked for stays pending until polling is on
    if (!initialized) {
        // Without force, a baseline from an earlier run is kept, so changes made while the service
        // was down are found by the next comparison.
        CreateRevisionHistoryBaseFile(false);
        initialized = true;
    }
    struct tm local;
    if (localtime_r(&now, &local) == nullptr)
        return;
    if (pollDue(cfg, local, pollNow)) {
        UpdateRevisionHistory(now);
        pollNow = false;
    }
}

int serviceMain()
{
    qxIgnoreSignals({SIGINT, SIGQUIT});
    if (!qxHandleSignals({SIGHUP, SIGUSR1, SIGUSR2, SIGTERM})) {
        fprintf(stderr, "qxswvsvc: cannot install the signal handlers\n");
        return 1;
    }
    QxDaemonStart start("qxswvsvc");
    start.lockPath = kSwvServiceLock;
    if (!qxStartDaemon(start))
        return 1;
    if (!writePollingValue("PID", std::to_string(getpid())))
        log(LOG_WARNING, "the PID could not be recorded in %s: the agent cannot reach the service", kSwaPollingFile);
    qxDaemonReady();
    SwvService service;
    while (!qxSignalPending(SIGTERM)) {
        service.step(time(nullptr));
        qxSleep(5);
    }
    // The agent must not signal a number that may soon be another process's.
    if (!writePollingValue("PID", "-1"))
        log(LOG_WARNING, "the PID could not be removed from %s", kSwaPollingFile);
    return 0;
}
