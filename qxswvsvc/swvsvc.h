// qxswvsvc: the revision history service. Once a day at the configured hour,
// and when the agent asks (SIGUSR2), it compares the installed drivers and
// the suite version with its baseline and appends a record to the revision
// history for every change; SIGUSR1 erases the history, SIGHUP reloads the
// polling settings.
#ifndef QX_SWVSVC_H
#define QX_SWVSVC_H

#include "drivers.h"

#include <ctime>
#include <string>

// The polling settings: on when state > 0, at the hour time (0..23).
struct PollingConfig {
    int state = 1;
    int time = 17;
};
PollingConfig load_polling_config();

// Is a comparison due at local time `local`? During minutes 0 to 5 of the
// configured hour, or when one was asked for; never while polling is off.
bool pollDue(const PollingConfig& config, const struct tm& local, bool pollNow);

// Rebuilds the baseline from a collection of the drivers and the suite
// version (without force: only when there is none). A failed collection
// leaves the old baseline as it was. False on any failure (logged).
bool CreateRevisionHistoryBaseFile(bool force);
// Reads baseline key k into d. False when the key holds nothing.
bool GetRevisionHistoryItem(int k, DriverStruct& d);
// One comparison pass at time now. False when the drivers could not be
// collected (nothing compared) or a record could not be written.
bool UpdateRevisionHistory(time_t now);
// Deletes the history and rebuilds the baseline.
bool RHFilesErase();

// The suite version from the registry, whole; false when it cannot be read.
bool suiteVersion(std::string* version);

// The service's loop, one round at a time, for the program and the tests.
class SwvService {
public:
    SwvService();
    // Takes the pending signals (SIGHUP, SIGUSR1, SIGUSR2) and polls when due.
    void step(time_t now);
    const PollingConfig& config() const { return cfg; }

private:
    PollingConfig cfg;
    bool initialized = false;
    bool pollNow = false;
};

// The program: start as a daemon, record the PID, loop until SIGTERM, then
// remove the PID. The exit status.
int serviceMain();

#endif
