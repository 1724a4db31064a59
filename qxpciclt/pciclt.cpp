/*
 * Runs dmesg, searches its output line by line for the BIOS revision phrase and keeps the start of
 * the word after it in the registry. collectPCIVersion drives the steps, while findPCIRevision
 * works only on the text it is given. The registry is written only after dmesg has succeeded and a
 * non-empty revision was found.
 */
#include "pciclt.h"

#include "childrun.h"
#include "qxpaths.h"
#include "registry.h"
#include "strtoken.h"

#include <vector>

namespace {

const char REVISION_KEY[] = "SOFTWARE\\Quenmark\\Porlavix\\PCIRevision=Revision";
const int kDmesgTimeoutMs = 10000;
// The kernel's message buffer is far smaller; the line sought comes early.
const size_t kMaxMessages = 16u << 20;
// The registry value holds the first 4 bytes of the revision ("2.10").
const size_t kStoredBytes = 4;

}   // namespace

bool findPCIRevision(const std::string& messages, std::string& revision)
{
    static const char* const words[] = {"PCI:", "PCI", "BIOS", "revision"};
    size_t pos = 0;
    while (pos < messages.size()) {
        size_t end = messages.find('\n', pos);
        if (end == std::string::npos)
            end = messages.size();
        StringTokenizer tokens(messages.substr(pos, end - pos), " \n\r\t");
        unsigned n = tokens.getTokenCount();
        // Leaves room for the four words and the revision. The sum matters: n is unsigned, so n -
        // 4 would wrap on a line of fewer than four words.
        for (unsigned i = 0; i + 4 < n; ++i) {
            bool match = true;
            for (unsigned w = 0; w < 4 && match; ++w)
                match = tokens.getToken(i + w) == words[w];
            if (match) {
                revision = tokens.getToken(i + 4);
                return true;
            }
        }
        pos = end + 1;
    }
    return false;
}

int collectPCIVersion()
{
    std::string messages;
    ChildResult r = qxRunChildOutput(kDmesgProgram, {"dmesg"}, kDmesgTimeoutMs, &messages, kMaxMessages);
    if (!r.succeeded())
        return -1;
    std::string revision;
    if (!findPCIRevision(messages, revision) || revision.empty())
        return 0;
    std::string stored = revision.substr(0, kStoredBytes);
    // The length includes the closing zero byte: "10.15b" is cut to "10.1" and stored as 5 bytes.
    if (SetRegData(REVISION_KEY, stored.c_str(), stored.size() + 1) != 0)
        return -1;
    return 0;
}
