#include "receiver.h"

#include "daemon.h"
#include "qxpaths.h"
#include "rootpath.h"
#include "xlog.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/select.h>
#include <sys/socket.h>

const char LERSVC_TRAP_ADDRESS[] = "udp:162";

namespace {

// net-snmp's own messages (bad packets, failed binds) go where ours go; the
// library must never write to standard error, which a daemon has closed.
int libraryLogCallback(int, int, void* serverarg, void*)
{
    const struct snmp_log_message* m = static_cast<const struct snmp_log_message*>(serverarg);
    if (m == nullptr || m->msg == nullptr)
        return 0;
    std::string text = m->msg;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    int level = m->priority < LOG_EMERG || m->priority > LOG_DEBUG ? LOG_WARNING : m->priority;
    // Never LOG_CRIT through LogPrint, which would end the process.
    if (level < LOG_ERR)
        level = LOG_ERR;
    LogPrint(level, "net-snmp: %s", text.c_str());
    return 0;
}

// A queued trap costs the kernel up to about 2 KB of receive buffer, its
// bookkeeping included. The default buffer holds a few hundred, and traps
// come in bursts: the rest would be dropped unseen.
const int BURST_TRAPS = 2000;
const int BYTES_PER_TRAP = 2048;

}   // namespace

const int LERSVC_RECEIVE_BUFFER = BURST_TRAPS * BYTES_PER_TRAP;

int SetReceiveBuffer(int fd, int bytes)
{
    // Root may go past the system's ceiling for a single socket; anyone
    // else gets what the ceiling allows.
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0 &&
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) != 0)
        LogPrint(LOG_WARNING, "qxlersvc: cannot set the receive buffer (errno=%d)", errno);
    int obtained = 0;
    socklen_t len = sizeof obtained;
    if (getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &obtained, &len) != 0) {
        LogPrint(LOG_WARNING, "qxlersvc: cannot read the receive buffer size (errno=%d)", errno);
        return 0;
    }
    // The kernel reports twice the size it was given: the other half pays
    // for its bookkeeping, which the per-trap figure above counts too.
    if (obtained < bytes)
        LogPrint(LOG_WARNING, "qxlersvc: receive buffer of %d bytes, %d asked: a burst of traps may be lost", obtained,
                 bytes);
    return obtained;
}

void InitTrapLibrary()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    snmp_disable_log();
    netsnmp_register_loghandler(NETSNMP_LOGHANDLER_CALLBACK, LOG_DEBUG);
    snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, libraryLogCallback, nullptr);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
    // Nothing is stored, but the library still makes its index directory
    // there: a directory of this service's own, never the library's
    // system-wide one.
    std::string persistent = qxPath(kTrapReceiverDir);
    netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_PERSISTENT_DIR, persistent.c_str());
    // Identifiers are numeric: no MIB module is loaded (an empty MIBS list
    // is the library's only switch for that).
    setenv("MIBS", "", 1);
    init_snmp("qxlersvc");
}

int TrapNotification(int operation, netsnmp_session*, int, netsnmp_pdu* pdu, void* data)
{
    if (operation != NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE || pdu == nullptr || pdu->command != SNMP_MSG_TRAP)
        return 1;
    std::string path = LersvcIniPath();
    if (!TrapSenderAllowed(pdu, path.c_str()))
        return 1;
    _TData rec;
    if (ProcessTrap(&rec, pdu, data)) {
        int rc = QXEL_WriteEvent(&rec.SELdata, rec.additionalInfo);
        if (rc != QXEL_SUCCESS)
            LogPrint(LOG_WARNING, "QXEL_WriteEvent failed (%d), trap from %s lost", rc, TrapSenderText(pdu).c_str());
    }
    return 1;
}

netsnmp_session* OpenTrapSession(const char* address)
{
    InitTrapLibrary();
    netsnmp_session session;
    snmp_sess_init(&session);
    session.peername = nullptr;
    session.callback = TrapNotification;
    session.callback_magic = nullptr;
    session.community_len = 0;
    // A server transport on the trap address: a client session with local
    // port 162 would, with this library, be bound to snmpd's port 161.
    netsnmp_transport* transport = netsnmp_transport_open_server("qxlersvc", address);
    if (transport == nullptr) {
        LogPrint(LOG_ERR, "qxlersvc: cannot listen on %s (errno=%d)", address, errno);
        return nullptr;
    }
    SetReceiveBuffer(transport->sock, LERSVC_RECEIVE_BUFFER);
    netsnmp_session* opened = snmp_add(&session, transport, nullptr, nullptr);
    if (opened == nullptr) {
        char* text = nullptr;
        int clibErr = 0, snmpErr = 0;
        snmp_error(&session, &clibErr, &snmpErr, &text);
        LogPrint(LOG_ERR, "qxlersvc: %s", text != nullptr ? text : "cannot open the session");
        free(text);
        return nullptr;
    }
    return opened;
}

void DrainPendingTraps()
{
    // snmp_read takes one datagram per socket: everything already queued is
    // read before the next wait, so that a burst leaves the kernel's buffer
    // as fast as it can be handled.
    while (g_bRunning) {
        int fds = 0, block = 0;
        fd_set readable;
        FD_ZERO(&readable);
        struct timeval timeout = {0, 0};
        snmp_select_info(&fds, &readable, &timeout, &block);
        struct timeval none = {0, 0};
        if (select(fds, &readable, nullptr, nullptr, &none) <= 0)
            return;
        snmp_read(&readable);
    }
}

int RunTrapReceiver(netsnmp_session* session)
{
    (void)session;
    while (g_bRunning) {
        int fds = 0, block = 0;
        fd_set readable;
        FD_ZERO(&readable);
        struct timeval timeout = {5, 0};
        snmp_select_info(&fds, &readable, &timeout, &block);
        // Even when the library has nothing to time and would let us block,
        // the wait keeps its 5 seconds: a stop signal that comes between
        // the flag test and the wait must not leave the service waiting for
        // the next trap.
        if (block) {
            timeout.tv_sec = 5;
            timeout.tv_usec = 0;
        }
        int n = select(fds, &readable, nullptr, nullptr, &timeout);
        if (n > 0) {
            snmp_read(&readable);
            DrainPendingTraps();
        } else if (n == 0) {
            snmp_timeout();
        } else if (errno != EINTR) {
            LogPrint(LOG_ERR, "select() error (errno=%d)", errno);
            return 1;
        }
        // EINTR: a signal woke the wait; the loop test reads the flag.
    }
    return 0;
}
