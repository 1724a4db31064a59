/*
 * Turns a received socket address into a byte string that identifies its sender.
 */
#include "pending.h"

#include "xlog.h"

bool SenderOf(const struct sockaddr_un& from, int fromLength, std::string& sender)
{
    // A length of 2 covers the family alone.
    if (fromLength <= static_cast<int>(sizeof(sa_family_t)) || fromLength > static_cast<int>(sizeof from)) {
        LogPrint(LOG_WARNING, "Datagram from an unnamed sender dropped");
        return false;
    }
    sender.assign(reinterpret_cast<const char*>(&from), static_cast<size_t>(fromLength));
    return true;
}
