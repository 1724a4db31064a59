// The event log agent's side of the collector protocol.
#ifndef QX_EVTCLIENT_H
#define QX_EVTCLIENT_H

#include "socket.h"

#include <string>
#include <sys/un.h>

class CEventLogClient {
public:
    enum { TEXT_SIZE = 256, DATE_SIZE = 6 };

    CEventLogClient();
    // Removes the private socket and its directory.
    ~CEventLogClient();
    CEventLogClient(const CEventLogClient&) = delete;
    CEventLogClient& operator=(const CEventLogClient&) = delete;

    // Code 1: the number of records; 0 on any failure.
    int GetCount();
    // Codes 2..12 for the 0-based row nIndex. On entry *pcbValue is the
    // buffer's size, on return the bytes received. False when the request
    // cannot be sent or no reply comes from the collector in time.
    bool GetDate(int nIndex, char* szValue, int* pcbValue);
    bool GetDescription(int nIndex, char* szValue, int* pcbValue);
    bool GetTrapId(int nIndex, char* szValue, int* pcbValue);
    bool GetVarbind(int nVarbind, int nIndex, char* szValue, int* pcbValue);   // 1..8
    bool GetVarbind1(int nIndex, char* szValue, int* pcbValue) { return GetVarbind(1, nIndex, szValue, pcbValue); }
    bool GetVarbind2(int nIndex, char* szValue, int* pcbValue) { return GetVarbind(2, nIndex, szValue, pcbValue); }
    bool GetVarbind3(int nIndex, char* szValue, int* pcbValue) { return GetVarbind(3, nIndex, szValue, pcbValue); }
    bool GetVarbind4(int nIndex, char* szValue, int* pcbValue) { return GetVarbind(4, nIndex, szValue, pcbValue); }
    bool GetVarbind5(int nIndex, char* szValue, int* pcbValue) { return GetVarbind(5, nIndex, szValue, pcbValue); }
    bool GetVarbind6(int nIndex, char* szValue, int* pcbValue) { return GetVarbind(6, nIndex, szValue, pcbValue); }
    bool GetVarbind7(int nIndex, char* szValue, int* pcbValue) { return GetVarbind(7, nIndex, szValue, pcbValue); }
    bool GetVarbind8(int nIndex, char* szValue, int* pcbValue) { return GetVarbind(8, nIndex, szValue, pcbValue); }

    // Time-out of each wait for a reply, milliseconds (15000 by default).
    void SetTimeout(int nTimeout) { m_nTimeout = nTimeout; }
    int GetTimeout() const { return m_nTimeout; }
    // Closes the socket and removes its file and directory; the next request
    // opens a new one. A collector found unreachable is tried again then.
    void Close();
    // The private directory of the open socket; empty while closed.
    const std::string& GetDirectory() const { return m_sDirectory; }

private:
    bool Open();
    bool Request(int code, int nIndex, char* pbBuffer, int* pcbBuffer);
    bool Write(const void* pbBuffer, int cbBuffer);
    bool Read(void* pbBuffer, int* pcbBuffer);

    CEventLogSocket m_oSocket;
    struct sockaddr_un m_sServerAddr;
    std::string m_sDirectory;
    int m_nTimeout;
    // Set once the collector did not answer: later requests of this run fail
    // at once instead of each waiting out its own time-out.
    bool m_bUnreachable;
};

// The agent's one client.
extern CEventLogClient g_oClient;

#endif
