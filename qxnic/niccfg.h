// "/usr/qxserver/etc/vznicagt.cfg", shared by the agent and the NIC trap
// daemon. Every load and store of it holds an fcntl lock on a sibling lock
// file that is never replaced (the profile writer renames a new file over
// the old one, so a lock on the file itself would not exclude anyone).
// Lock order, everywhere: the block's semaphore first, then this lock.
#ifndef QX_NICCFG_H
#define QX_NICCFG_H

#include <cstdint>
#include <string>

std::string nicCfgPath();
std::string nicCfgLockPath();

class NicCfgLock {
public:
    // Shared for loads, exclusive for stores; waits at most timeoutMs.
    explicit NicCfgLock(bool exclusive, int timeoutMs = 5000);
    ~NicCfgLock();
    NicCfgLock(const NicCfgLock&) = delete;
    NicCfgLock& operator=(const NicCfgLock&) = delete;
    bool held() const { return fd >= 0; }

private:
    int fd;
};

// While a NicCfgCache lives (an agent's request), the file's text is kept
// between reads and read again only when the file was replaced or changed;
// without one every read goes to the file, as the trap daemon needs. Not
// nested.
class NicCfgCache {
public:
    NicCfgCache();
    ~NicCfgCache();
    NicCfgCache(const NicCfgCache&) = delete;
    NicCfgCache& operator=(const NicCfgCache&) = delete;
};

// Value of section/key, or the empty text when missing. Caller holds the lock.
std::string nicCfgRead(const char* section, const std::string& key);
// Writes section/key unless it already holds value. Caller holds the lock
// exclusively. Returns false when the write failed.
bool nicCfgWrite(const char* section, const std::string& key, const std::string& value);

// Strict decimal parsers of file and manager text: surrounding blanks are
// allowed, nothing else beside the number.
bool nicParseInt(const std::string& text, int& out);               // int range
bool nicParseUnsigned32(const std::string& text, uint32_t& out);   // 0..4294967295
// A non-negative decimal number ("12", "7.9", ".5"); no sign, exponent or junk.
bool nicParseDecimal(const std::string& text, float& out);

// A baseline of [Utilization], under the shared lock: 0 when the key is
// missing or is not an unsigned 32-bit decimal number. False when the lock
// could not be had (out is then 0 and must not be used).
bool nicReadBaseline(const std::string& key, uint32_t& out);
// Stores a baseline under the exclusive lock. Returns false on failure.
bool nicWriteBaseline(const std::string& key, uint32_t value);

#endif
