// Controls of the simulated event log that no program of the suite calls:
// the qxplatform tool and the tests use them to look at and to break the
// simulated hardware.
#ifndef QX_QXEVTSIM_H
#define QX_QXEVTSIM_H

#include <string>

namespace qxevtsim {

// The state directory ($QX_ROOT/var/qxserver/platform) and the files of the
// log in it.
std::string stateDir();
std::string recordFile();   // fixed-size records, appended under the lock
std::string lockFile();

// Failure switches: while set, every call of that kind fails with
// QXEL_ERR_SIMULATED. Reads are the calls that only look at the log
// (QXEL_ReadNextUnseenEvent included); writes are QXEL_WriteEvent,
// QXEL_ClearEventLog and the upkeep calls.
enum Failure { FAIL_NONE = 0, FAIL_READ = 1, FAIL_WRITE = 2, FAIL_ALL = 3 };

// Returns 0 or an errno.
int setFailure(int mask);
int failure();

} // namespace qxevtsim

#endif
