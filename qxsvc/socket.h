// The AF_UNIX datagram socket of the suite's agent and service pairs (event
// log, cage, tattoo). The object owns the file it is bound to and removes it
// when it closes, as long as the file there is still the one it bound: a
// file another process bound since, or a copy of the object in a forked
// child, is left alone.
#ifndef QX_SOCKET_H
#define QX_SOCKET_H

#include "socketfile.h"

#include <sys/socket.h>
#include <sys/un.h>

// Size of the address the suite passes around for an AF_UNIX socket.
enum { QX_UNIX_ADDRESS_SIZE = sizeof(struct sockaddr_un) };

class CEventLogSocket {
public:
    CEventLogSocket();
    ~CEventLogSocket();
    CEventLogSocket(const CEventLogSocket&) = delete;
    CEventLogSocket& operator=(const CEventLogSocket&) = delete;

    // Binds a new socket to szFileName (an old file there is removed first).
    // The file gets mode 0660. A path that does not fit the address (108
    // characters or more) fails without touching anything.
    bool Create(const char* szFileName);
    // Binds a new socket at a fresh name, szPrefix followed by random
    // characters, for a client's own socket: the file has mode 0600 from the
    // moment it exists, and a name that is taken is never removed, another
    // one is tried. False when the name would not fit the address (nothing
    // made) or the socket cannot be made.
    bool CreateUnique(const char* szPrefix);
    // Closes the socket and removes its file. Always true.
    bool Destroy();
    // Waits at most the time-out for one datagram and receives at most
    // *pcbBuffer bytes of it (the rest of a longer one is lost); the sender
    // goes to psAddr/pcbAddr when given. On false *pcbBuffer is 0: time-out,
    // a signal (a wake-up, not logged) or an error (logged).
    bool Read(void* pbBuffer, int* pcbBuffer, struct sockaddr* psAddr, int* pcbAddr);
    // Sends one datagram without ever blocking on a receiver that does not
    // read: a full receive queue fails the send. True when every byte went.
    bool Write(const void* pbBuffer, int cbBuffer, const struct sockaddr* psAddr, int cbAddr);
    // Throws away every datagram already queued. Never waits.
    void Drain();

    int GetTimeout() const { return m_nTimeout; }
    void SetTimeout(int nTimeout) { m_nTimeout = nTimeout; }
    int GetDescriptor() const { return m_fdSocket; }
    const char* GetFileName() const { return m_szFileName; }

private:
    int m_fdSocket;
    char* m_szFileName;
    QxSocketFile m_oFile;   // the file the bind made
    int m_nTimeout;         // milliseconds, for every wait
};

// The cage and tattoo pairs know the same class under these names.
typedef CEventLogSocket CCageSocket;
typedef CEventLogSocket CSocket;

#endif
