// The agent's end of a service pair over AF_UNIX datagrams (event collector,
// cage and tattoo services). A request is a 32-bit command datagram followed
// by one datagram per argument; the answer is one datagram, taken only from
// the service's own socket. The client's socket is made on the first request
// at a fresh name in /var/qxserver (kClientSocketDir) that only its user
// can use, and removed when it closes.
#ifndef QX_DGRAMCLIENT_H
#define QX_DGRAMCLIENT_H

#include "socket.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <sys/un.h>

class CServiceClient {
public:
    // One argument datagram: an int32 (4 bytes, host byte order), or a text
    // and its terminating NUL.
    class CArgument {
    public:
        CArgument(int32_t nValue) : m_bText(false), m_szText(nullptr), m_nValue(nValue) {}
        CArgument(const char* szText) : m_bText(true), m_szText(szText), m_nValue(0) {}

    private:
        friend class CServiceClient;
        bool m_bText;
        const char* m_szText;
        int32_t m_nValue;
    };
    typedef std::initializer_list<CArgument> Arguments;
    // One request of RequestInts.
    struct CIntRequest {
        int32_t nCommand;
        Arguments args;
    };

    // szServicePath is the service's fixed socket path ("/var/qxserver/...");
    // the root prefix is put in front of it when the socket opens. szName
    // names the private socket, "/var/qxserver/<szName>.XXXXXXXXXX".
    CServiceClient(const char* szServicePath, const char* szName);
    // Closes and removes the private socket.
    ~CServiceClient();
    CServiceClient(const CServiceClient&) = delete;
    CServiceClient& operator=(const CServiceClient&) = delete;

    // Sends the command and its arguments without waiting for an answer.
    bool Send(int32_t nCommand, Arguments args = {});
    // Sends, then receives the answer into pbReply: on entry *pcbReply is the
    // buffer's size, on return the bytes received (the rest of a longer
    // answer is lost). False when a send fails or no answer comes in time.
    bool Request(int32_t nCommand, Arguments args, void* pbReply, int* pcbReply);
    // A service whose request is one record: SendRecord sends cbRequest
    // bytes as one datagram (false, with errno set, when it cannot go), and
    // ReadReply receives the answer as Request does (false when none comes
    // in time).
    bool SendRecord(const void* pbRequest, int cbRequest);
    bool ReadReply(void* pbReply, int* pcbReply);
    // The answer's first 4 bytes as int32 (a shorter answer fails); *pnReply
    // is 0 on failure.
    bool RequestInt(int32_t nCommand, Arguments args, int32_t* pnReply);
    // The int32 answer, or 0 when none comes: what an agent's table shows
    // for a value its service could not tell.
    int32_t AnswerInt(int32_t nCommand, Arguments args = {});
    // A one-byte answer: true only when one came and it is 1. *pfAnswered,
    // when given, says whether an answer of that length came at all.
    bool AnswerBool(int32_t nCommand, Arguments args, bool* pfAnswered = nullptr);
    // Several int32 requests in one wait: all of them go out before the
    // first answer is read, and the service answers each in turn, so the
    // answers come back in the order of the requests. pnReplies gets one
    // value per request, each an answer's first 4 bytes; false, with every
    // value 0, when a send fails or an answer is shorter or does not come.
    bool RequestInts(std::initializer_list<CIntRequest> requests, int32_t* pnReplies);
    // A text answer into szText (cbText bytes, at least 2): it ends at its
    // first NUL or at the datagram's end, whichever comes first, and szText
    // is always terminated. *pcchText, when given, gets the text's length.
    // An empty datagram is not a text and fails.
    bool RequestText(int32_t nCommand, Arguments args, char* szText, int cbText, int* pcchText = nullptr);
    // An int32 request and a text request in one wait, as RequestInts sends
    // them: *pnReply as RequestInt gives it, szText as RequestText does.
    // False, with *pnReply 0 and szText empty, when either answer fails.
    bool RequestIntAndText(const CIntRequest& intRequest, int32_t nTextCommand, Arguments textArgs, int32_t* pnReply,
                           char* szText, int cbText, int* pcchText = nullptr);

    // A check of whether the answer awaited is still wanted, asked every
    // nEveryMs while the wait goes on (an empty check: none). Once it says
    // no, the wait ends as failed at once, and the service is not counted as
    // unreachable: the request lost its object, the service did not fail.
    void SetStillWanted(std::function<bool()> fnStillWanted, int nEveryMs)
    {
        m_fnStillWanted = std::move(fnStillWanted);
        m_nWatchMs = nEveryMs > 0 ? nEveryMs : 1;
    }

    // Time-out of each wait, milliseconds (15000 by default).
    void SetTimeout(int nTimeout) { m_nTimeout = nTimeout; }
    int GetTimeout() const { return m_nTimeout; }
    // Closes the socket and removes its file; the next request
    // opens a new one. A service found unreachable is tried again then.
    void Close();
    // The path of the open private socket; empty while closed.
    const std::string& GetSocketPath() const { return m_sSocketPath; }
    // The directory holding it (kClientSocketDir below the root); empty while closed.
    const std::string& GetDirectory() const { return m_sDirectory; }

private:
    bool Open();
    bool SendCommand(int32_t nCommand, Arguments args);
    static bool Sendable(Arguments args);
    bool Prepare();
    bool WriteRequest(int32_t nCommand, Arguments args);
    bool Write(const void* pbBuffer, int cbBuffer);
    bool Read(void* pbBuffer, int* pcbBuffer);
    static int EndText(char* szText, int cbReceived);

    CEventLogSocket m_oSocket;
    std::string m_sServicePath;
    std::string m_sName;
    struct sockaddr_un m_sServerAddr;
    std::string m_sSocketPath;
    std::string m_sDirectory;
    int m_nTimeout;
    // Set once the service did not take a request or did not answer in time:
    // later requests of this run fail at once instead of each waiting out its
    // own time-out (snmpd waits for the agent meanwhile).
    bool m_bUnreachable;
    std::function<bool()> m_fnStillWanted;
    int m_nWatchMs = 0;
    bool m_bAbandoned = false;   // the last wait ended because it was no longer wanted
};

#endif
