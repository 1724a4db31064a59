// The trap receiver's SNMP side: the net-snmp session on the trap port and
// the receive loop.
#ifndef QX_LERSVC_RECEIVER_H
#define QX_LERSVC_RECEIVER_H

#include "trapmap.h"

// The trap address of the session: every address, UDP port 162.
extern const char LERSVC_TRAP_ADDRESS[];   // "udp:162"

// The library's set-up for this service: no configuration or persistent
// files read or written, no MIB files, and its messages to our log.
void InitTrapLibrary();

// net-snmp's callback: a received SNMPv1 trap from an allowed sender that
// the mapping accepts becomes one event record. Always 1.
int TrapNotification(int operation, netsnmp_session* session, int reqid, netsnmp_pdu* pdu, void* data);

// Opens the receiving session on address (LERSVC_TRAP_ADDRESS in
// production). Null, with the library's reason logged as
// "qxlersvc: REASON", when that fails.
netsnmp_session* OpenTrapSession(const char* address);

// The receive buffer asked for: room for a burst of 2000 traps.
extern const int LERSVC_RECEIVE_BUFFER;

// Asks for a receive buffer of bytes on the socket fd and returns the size
// the kernel reports (0 when it cannot be read). A smaller size than asked
// is logged: the system's ceiling is below what a burst needs.
int SetReceiveBuffer(int fd, int bytes);

// Reads every trap already waiting on the session's sockets, without
// waiting for more; returns at once when g_bRunning is cleared.
void DrainPendingTraps();

// Receives traps until g_bRunning is cleared. Returns the exit status:
// 0 on a stop signal, 1 when waiting for traps fails.
int RunTrapReceiver(netsnmp_session* session);

#endif
