// Live counters of one interface, from /proc/net/dev as nicDevFile gives it
// (afresh on every call, or a request's one read). Each reader returns 0 with the counter, or -1 with 0 when the file is
// unreadable or short, the interface is not listed (it has gone away), its
// line is too short or the counter is not a number. The kernel's 64-bit
// counters are kept modulo 2^32, as Counter32 wraps.
#ifndef QX_NICPROC_H
#define QX_NICPROC_H

#include <string>

namespace qxnic {

// Token `token` of the interface's line, split at blanks and the colon so
// that token 0 is the name even when the first counter touches it.
int readDevCounter(const std::string& interfaceName, unsigned token, unsigned& out);

int _getRxOkByte(const std::string& interfaceName, unsigned& out);
int _getTotalRxPackets(const std::string& interfaceName, unsigned& out);
int _getRxMisc(const std::string& interfaceName, unsigned& out);
int _getRxErrorCount(const std::string& interfaceName, unsigned& out);
int _getTxOkByte(const std::string& interfaceName, unsigned& out);
int _getTotalTxPackets(const std::string& interfaceName, unsigned& out);
int _getTxMisc(const std::string& interfaceName, unsigned& out);
int _getTxErrorCount(const std::string& interfaceName, unsigned& out);

// A decimal counter of up to 64 bits, nothing else in the text; out is its
// value modulo 2^32.
bool parseCounter(const std::string& text, unsigned& out);

}   // namespace qxnic

#endif
