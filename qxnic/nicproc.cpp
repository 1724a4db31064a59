#include "nicproc.h"

#include "nicbase.h"
#include "rootpath.h"
#include "strtoken.h"

#include <cstdint>

namespace qxnic {

bool parseCounter(const std::string& text, unsigned& out)
{
    if (text.empty() || text.size() > 20)
        return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        unsigned d = static_cast<unsigned>(c - '0');
        if (v > (UINT64_MAX - d) / 10)
            return false;
        v = v * 10 + d;
    }
    out = static_cast<unsigned>(v & 0xFFFFFFFFu);
    return true;
}

// Is the line's first word (split at blanks and colons) the interface name?
bool sameDevName(const std::string& line, const std::string& name)
{
    auto isDelim = [](char c) { return c == ' ' || c == '\n' || c == '\f' || c == '\t' || c == '\r' || c == ':'; };
    size_t i = 0, n = line.size();
    while (i < n && isDelim(line[i]))
        ++i;
    size_t from = i;
    while (i < n && !isDelim(line[i]))
        ++i;
    return line.compare(from, i - from, name) == 0;
}

int readDevCounter(const std::string& interfaceName, unsigned token, unsigned& out)
{
    out = 0;
    // Only the interface's own line is split into its counters.
    std::vector<std::string> file;
    if (!nicReadTextLines(qxPath("/proc/net/dev"), file) || file.size() < 3)
        return -1;
    for (const std::string& text : file) {
        if (!sameDevName(text, interfaceName))
            continue;
        StringTokenizer line(text, " \n\f\t\r:");
        if (token >= line.getTokenCount())
            return -1;
        unsigned v;
        if (!parseCounter(line.getToken(token), v))
            return -1;
        out = v;
        return 0;
    }
    return -1;
}

int _getRxOkByte(const std::string& n, unsigned& out) { return readDevCounter(n, 1, out); }
int _getTotalRxPackets(const std::string& n, unsigned& out) { return readDevCounter(n, 2, out); }
int _getRxMisc(const std::string& n, unsigned& out) { return readDevCounter(n, 3, out); }
int _getRxErrorCount(const std::string& n, unsigned& out) { return readDevCounter(n, 3, out); }
int _getTxOkByte(const std::string& n, unsigned& out) { return readDevCounter(n, 9, out); }
int _getTotalTxPackets(const std::string& n, unsigned& out) { return readDevCounter(n, 10, out); }
int _getTxMisc(const std::string& n, unsigned& out) { return readDevCounter(n, 11, out); }
int _getTxErrorCount(const std::string& n, unsigned& out) { return readDevCounter(n, 11, out); }

} // namespace qxnic
