// qxlersvc: the trap receiver. SNMPv1 traps sent to this host become
// records of the hardware event log.
#include "daemon.h"
#include "qxpaths.h"
#include "receiver.h"

#include <cstdio>

int main()
{
    if (!Daemon("qxlersvc", kTrapReceiverLock)) {
        fputs("qxlersvc: error trying to go background\n", stderr);
        return 1;
    }
    InstallSignalHandlers();
    netsnmp_session* session = OpenTrapSession(LERSVC_TRAP_ADDRESS);
    if (session == nullptr)
        return 1;
    int status = RunTrapReceiver(session);
    snmp_close(session);
    return status;
}
