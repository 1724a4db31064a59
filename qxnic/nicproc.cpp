/*
 * Fetches one live counter of one interface: the _get readers each fix a token number,
 * readDevCounter finds the interface's line and picks that token, and parseCounter checks it and
 * reduces it to 32 bits. The table is asked for on each call, so nothing is kept here between
 * readings. A 0 in out is a reading only if the return value is 0 too.
 */
#include "nicproc.h"

#include "nicbase.h"
#include "procnetdev.h"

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
        // Checked before the multiplication, which could wrap: 18446744073709551615 passes, while
        // a final 6 makes the limit 1844674407370955160, one less than v, and is refused.
        if (v > (UINT64_MAX - d) / 10)
            return false;
        v = v * 10 + d;
    }
    out = static_cast<unsigned>(v & 0xFFFFFFFFu);
    return true;
}

int readDevCounter(const std::string& interfaceName, unsigned token, unsigned& out)
{
    out = 0;
    std::shared_ptr<const ProcNetDev> file = nicDevFile();
    // The first two lines are headers, so fewer than three means no interface.
    if (!file || file->lines().size() < 3)
        return -1;
    // Only the interface's own line is split into its counters.
    const std::string* line = file->lineOf(interfaceName);
    if (line == nullptr)
        return -1;
    std::vector<std::string> fields = ProcNetDev::fields(*line);
    unsigned v;
    if (token >= fields.size() || !parseCounter(fields[token], v))
        return -1;
    out = v;
    return 0;
}

int _getRxOkByte(const std::string& n, unsigned& out)
{
    return readDevCounter(n, 1, out);
}
int _getTotalRxPackets(const std::string& n, unsigned& out)
{
    return readDevCounter(n, 2, out);
}
int _getRxMisc(const std::string& n, unsigned& out)
{
    return readDevCounter(n, 3, out);
}
int _getRxErrorCount(const std::string& n, unsigned& out)
{
    return readDevCounter(n, 3, out);
}
int _getTxOkByte(const std::string& n, unsigned& out)
{
    return readDevCounter(n, 9, out);
}
int _getTotalTxPackets(const std::string& n, unsigned& out)
{
    return readDevCounter(n, 10, out);
}
int _getTxMisc(const std::string& n, unsigned& out)
{
    return readDevCounter(n, 11, out);
}
int _getTxErrorCount(const std::string& n, unsigned& out)
{
    return readDevCounter(n, 11, out);
}

}   // namespace qxnic
