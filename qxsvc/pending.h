// Requests of the datagram services whose follow-up datagrams have not all
// come yet. Each is kept by its sender, so several clients may have requests
// open at once and an argument counts only from its own command's sender.
#ifndef QX_SVC_PENDING_H
#define QX_SVC_PENDING_H

#include <chrono>
#include <string>
#include <sys/un.h>
#include <vector>

// The sender's address bytes; false, logged, for a sender without a name,
// which cannot be answered.
bool SenderOf(const struct sockaddr_un& from, int fromLength, std::string& sender);

// Drops the requests (each with a steady_clock time point `since`) that have
// waited longer than timeoutMs for their next datagram.
template <class Pending>
void ExpirePending(std::vector<Pending>& pending, int timeoutMs)
{
    auto now = std::chrono::steady_clock::now();
    auto limit = std::chrono::milliseconds(timeoutMs);
    for (auto it = pending.begin(); it != pending.end();) {
        if (now - it->since > limit)
            it = pending.erase(it);
        else
            ++it;
    }
}

#endif
