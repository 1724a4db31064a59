// The event log agent's side of the collector protocol: one call per command
// code over the suite's datagram client.
#ifndef QX_EVTCLIENT_H
#define QX_EVTCLIENT_H

#include "dgramclient.h"

#include <string>

class CEventLogClient {
public:
    enum { TEXT_SIZE = 256, DATE_SIZE = 6 };

    // The private socket and its directory go with the client.
    CEventLogClient();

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
    void SetTimeout(int nTimeout) { m_oClient.SetTimeout(nTimeout); }
    int GetTimeout() const { return m_oClient.GetTimeout(); }
    // Closes the socket and removes its file; the next request
    // opens a new one. A collector found unreachable is tried again then.
    void Close() { m_oClient.Close(); }
    // The path of the open private socket; empty while closed.
    const std::string& GetSocketPath() const { return m_oClient.GetSocketPath(); }

private:
    bool RowRequest(int code, int nIndex, char* szValue, int* pcbValue);

    // Once the collector did not answer, later requests of this run fail at
    // once: a walk of the table costs one time-out, not one per column.
    CServiceClient m_oClient;
};

// The agent's one client.
extern CEventLogClient g_oClient;

#endif
