#include "qxdrvsim.h"

#include "lockfile.h"
#include "qxpaths.h"
#include "rootpath.h"
#include "safefile.h"
#include "simstate.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sstream>
#include <unistd.h>

// drives.state holds one line per adapter, unit, cage and bay (a bay line
// belongs to the cage line before it), plus "fail", "pass-ms" and "stops".
// Fields are key=value; text values are percent-encoded, so a name may hold
// blanks. Unknown keys and lines are ignored.

namespace {

const int kLockWaitMs = 5000;

// Threads of one process exclude each other here; processes (and the two
// libraries, each with its own copy of this code) through an open-file lock.
std::mutex& processMutex()
{
    static std::mutex m;
    return m;
}

std::string encode(const std::string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (c <= 0x20 || c >= 0x7F || c == '%' || c == '=') {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::string decode(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 && hexDigit(text[i + 2]) >= 0) {
            out += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

uint32_t number(const std::string& text)
{
    char* end = nullptr;
    errno = 0;
    unsigned long long v = strtoull(text.c_str(), &end, 0);
    if (errno != 0 || end == text.c_str() || *end != '\0' || v > 0xFFFFFFFFull)
        return 0;
    return static_cast<uint32_t>(v);
}

// Holds the bus's lock for the lifetime of the object.
class BusLock {
public:
    BusLock() : guard_(processMutex())
    {
        err_ = qxsimstate::makeDirectories(qxPath(kPlatformDir));
        if (err_ != 0)
            return;
        fd_ = qxOpenLockFile(qxdrvsim::lockFile(), 0644);
        if (fd_ < 0) {
            err_ = errno;
            return;
        }
        err_ = qxLockWithDeadline(fd_, F_WRLCK, kLockWaitMs, QxLockOwner::OpenFile);
    }
    ~BusLock()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    BusLock(const BusLock&) = delete;
    BusLock& operator=(const BusLock&) = delete;
    int error() const { return err_; }

private:
    std::lock_guard<std::mutex> guard_;
    int fd_ = -1;
    int err_ = 0;
};

void parseLine(qxdrvsim::State& state, const std::string& line)
{
    std::istringstream in(line);
    std::string kind, word;
    if (!(in >> kind))
        return;
    std::vector<std::pair<std::string, std::string>> fields;
    std::vector<std::string> plain;
    while (in >> word) {
        size_t eq = word.find('=');
        if (eq == std::string::npos)
            plain.push_back(word);
        else
            fields.emplace_back(word.substr(0, eq), decode(word.substr(eq + 1)));
    }
    if (kind == "adapter") {
        qxdrvsim::Adapter a;
        for (const auto& f : fields) {
            if (f.first == "type") a.type = number(f.second);
            else if (f.first == "number") a.number = number(f.second);
            else if (f.first == "class") a.cls = number(f.second);
            else if (f.first == "channels") a.channels = number(f.second);
            else if (f.first == "name") a.name = f.second;
            else if (f.first == "brand") a.brand = f.second;
            else if (f.first == "driver") a.driver = f.second;
            else if (f.first == "bios") a.bios = f.second;
        }
        state.adapters.push_back(a);
    } else if (kind == "unit") {
        qxdrvsim::Unit u;
        for (const auto& f : fields) {
            if (f.first == "adapter") u.adapter = number(f.second);
            else if (f.first == "channel") u.channel = number(f.second);
            else if (f.first == "target") u.target = number(f.second);
            else if (f.first == "type") u.deviceType = number(f.second);
            else if (f.first == "present") u.present = f.second != "0";
            else if (f.first == "vendor") u.vendor = number(f.second);
            else if (f.first == "mb") u.sizeMB = number(f.second);
            else if (f.first == "volumes") u.volumes = number(f.second);
            else if (f.first == "raid") u.raid = number(f.second);
            else if (f.first == "raidstate") u.raidState = number(f.second);
            else if (f.first == "ready") u.readiness = number(f.second);
            else if (f.first == "letters") u.letters = number(f.second);
            else if (f.first == "fw") u.fwRev = f.second;
            else if (f.first == "serial") u.serial = f.second;
            else if (f.first == "product") u.product = f.second;
            else if (f.first == "date") u.dateCode = f.second;
            else if (f.first == "log") u.logPage = f.second;
            else if (f.first == "image") u.imageBytes = number(f.second);
            else if (f.first == "fans") u.fans = number(f.second);
            else if (f.first == "supplies") u.supplies = number(f.second);
        }
        state.units.push_back(u);
    } else if (kind == "slot") {
        if (state.units.empty())
            return;
        qxdrvsim::Slot slot;
        for (const auto& f : fields) {
            if (f.first == "target") slot.target = number(f.second);
            else if (f.first == "status") slot.status = number(f.second);
            else if (f.first == "r1") slot.reserved1 = number(f.second);
            else if (f.first == "r2") slot.reserved2 = number(f.second);
        }
        state.units.back().slots.push_back(slot);
    } else if (kind == "cage") {
        qxdrvsim::Cage c;
        for (const auto& f : fields) {
            if (f.first == "addr") c.address = number(f.second);
            else if (f.first == "adapter") c.adapter = number(f.second);
            else if (f.first == "channel") c.channel = number(f.second);
            else if (f.first == "type") c.type = number(f.second);
        }
        state.cages.push_back(c);
    } else if (kind == "bay") {
        if (state.cages.empty())
            return;
        qxdrvsim::Bay b;
        for (const auto& f : fields) {
            if (f.first == "target") b.target = number(f.second);
            else if (f.first == "location") b.location = number(f.second);
            else if (f.first == "light") b.light = number(f.second);
        }
        state.cages.back().bays.push_back(b);
    } else if (kind == "fail") {
        state.failing.clear();
        for (const std::string& name : plain)
            state.failing.push_back(name);
    } else if (kind == "pass-ms" && !plain.empty()) {
        state.passMs = number(plain[0]);
    } else if (kind == "stops" && !plain.empty()) {
        state.stopCount = number(plain[0]);
    }
}

int loadUnlocked(qxdrvsim::State& state)
{
    state = qxdrvsim::State();
    std::string text;
    if (int err = qxsimstate::readState(qxdrvsim::stateFile(), text))
        return err;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        parseLine(state, line);
    return 0;
}

int storeUnlocked(const qxdrvsim::State& state)
{
    std::ostringstream out;
    for (const qxdrvsim::Adapter& a : state.adapters)
        out << "adapter type=" << a.type << " number=" << a.number << " class=" << a.cls
            << " channels=" << a.channels << " name=" << encode(a.name) << " brand=" << encode(a.brand)
            << " driver=" << encode(a.driver) << " bios=" << encode(a.bios) << "\n";
    for (const qxdrvsim::Unit& u : state.units) {
        out << "unit adapter=" << u.adapter << " channel=" << u.channel << " target=" << u.target
            << " type=" << u.deviceType << " present=" << (u.present ? 1 : 0) << " vendor=" << u.vendor
            << " mb=" << u.sizeMB << " volumes=" << u.volumes << " raid=" << u.raid << " raidstate=" << u.raidState
            << " ready=" << u.readiness << " letters=" << u.letters << " fw=" << encode(u.fwRev)
            << " serial=" << encode(u.serial) << " product=" << encode(u.product) << " date=" << encode(u.dateCode)
            << " log=" << encode(u.logPage) << " image=" << u.imageBytes << " fans=" << u.fans
            << " supplies=" << u.supplies << "\n";
        // A slot line belongs to the unit line before it.
        for (const qxdrvsim::Slot& slot : u.slots)
            out << "slot target=" << slot.target << " status=" << slot.status << " r1=" << slot.reserved1
                << " r2=" << slot.reserved2 << "\n";
    }
    for (const qxdrvsim::Cage& c : state.cages) {
        out << "cage addr=" << c.address << " adapter=" << c.adapter << " channel=" << c.channel
            << " type=" << c.type << "\n";
        for (const qxdrvsim::Bay& b : c.bays)
            out << "bay target=" << b.target << " location=" << b.location << " light=" << b.light << "\n";
    }
    out << "fail";
    for (const std::string& name : state.failing)
        out << " " << name;
    out << "\npass-ms " << state.passMs << "\nstops " << state.stopCount << "\n";
    return safeRewrite(qxdrvsim::stateFile(), out.str());
}

} // namespace

namespace qxdrvsim {

std::string stateFile()
{
    return qxPath(std::string(kPlatformDir) + "/drives.state");
}

std::string traceFile()
{
    return qxPath(std::string(kPlatformDir) + "/drives.trace");
}

std::string lockFile()
{
    return qxPath(std::string(kPlatformDir) + "/drives.lock");
}

std::string imageFile(unsigned adapter, unsigned channel, unsigned target)
{
    return qxPath(std::string(kPlatformDir) + "/drives.fw-" + std::to_string(adapter) + "-" +
                  std::to_string(channel) + "-" + std::to_string(target) + ".bin");
}

const std::vector<std::string>& failureNames()
{
    static const std::vector<std::string> names = {
        "map", "exercise", "close", "firmware", "raid", "mask", "count", "count-huge", "count-stale", "drives",
        "details", "readlog", "writelog", "readiness", "discover", "desc", "led", "inquiry", "tur", "readbuf", "writebuf"};
    return names;
}

bool failing(const State& state, const char* call)
{
    return std::find(state.failing.begin(), state.failing.end(), call) != state.failing.end();
}

Unit* findUnit(State& state, uint32_t adapter, uint32_t channel, uint32_t target)
{
    for (Unit& u : state.units)
        if (u.adapter == adapter && u.channel == channel && u.target == target)
            return &u;
    return nullptr;
}

bool slotInserted(const State& state, const Unit& enclosure, const Slot& slot)
{
    for (const Unit& u : state.units)
        if (u.adapter == enclosure.adapter && u.channel == enclosure.channel && u.target == slot.target)
            return u.present && (u.deviceType & 0x1F) == 0;
    return false;
}

std::string slotStateName(uint32_t status)
{
    std::string name;
    const struct {
        uint32_t bit;
        const char* word;
    } bits[] = {{0x02, "failure"}, {0x40, "warning"}, {0x01, "normal"}, {0x80, "undetermined"}};
    for (const auto& b : bits) {
        if ((status & b.bit) != 0) {
            if (!name.empty())
                name += "+";
            name += b.word;
        }
    }
    return name.empty() ? "off" : name;
}

int load(State& state)
{
    return read(state);
}

int store(const State& state)
{
    BusLock lock;
    if (lock.error() != 0)
        return lock.error();
    return storeUnlocked(state);
}

int read(State& state)
{
    BusLock lock;
    if (lock.error() != 0)
        return lock.error();
    return loadUnlocked(state);
}

int update(const std::function<bool(State&)>& change)
{
    BusLock lock;
    if (lock.error() != 0)
        return lock.error();
    State state;
    int err = loadUnlocked(state);
    if (err != 0)
        return err;
    if (!change(state))
        return 0;
    return storeUnlocked(state);
}

int trace(const std::string& line)
{
    BusLock lock;
    if (lock.error() != 0)
        return lock.error();
    int fd = open(traceFile().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return errno;
    std::string text = line + "\n";
    ssize_t n = write(fd, text.data(), text.size());
    int err = n == static_cast<ssize_t>(text.size()) ? 0 : (n < 0 ? errno : EIO);
    if (close(fd) != 0 && err == 0)
        err = errno;
    return err;
}

int readTrace(std::vector<std::string>& lines)
{
    lines.clear();
    std::string text;
    {
        BusLock lock;
        if (lock.error() != 0)
            return lock.error();
        if (int err = qxsimstate::readState(traceFile(), text))
            return err;
    }
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return 0;
}

int clearTrace()
{
    BusLock lock;
    if (lock.error() != 0)
        return lock.error();
    if (unlink(traceFile().c_str()) != 0 && errno != ENOENT)
        return errno;
    return 0;
}

int storeImage(unsigned adapter, unsigned channel, unsigned target, const uint8_t* bytes, uint32_t count)
{
    BusLock lock;
    if (lock.error() != 0)
        return lock.error();
    std::string image;
    if (count != 0)
        image.assign(reinterpret_cast<const char*>(bytes), count);
    return safeRewrite(imageFile(adapter, channel, target), image);
}

} // namespace qxdrvsim
