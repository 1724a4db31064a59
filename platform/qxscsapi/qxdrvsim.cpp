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

// Limits the wait for the file lock; the wait for the process mutex before it has no limit.
const int kLockWaitMs = 5000;

// Threads of one process exclude each other here; processes (and the two
// libraries, each with its own copy of this code) through an open-file lock.
std::mutex& processMutex()
{
    static std::mutex m;
    return m;
}

// Writes blanks, control and non-ASCII bytes, '%' and '=' as %XX, so that a value stays one word
// when parseLine splits the line at blanks: "A B" becomes "A%20B". '%' has to be among them, or
// decode would take a literal "%20" for a blank.
std::string encode(const std::string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // unsigned char matters: as a negative char, a byte from 0x80 up would give a negative index
    // into hex.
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

// Reverses encode. A '%' that two hex digits do not follow is kept as it stands, so "5%" and "a%2"
// come back unchanged.
std::string decode(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // i + 2 < text.size() keeps both digit reads inside the text.
        if (text[i] == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 && hexDigit(text[i + 2]) >= 0) {
            out += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Empty, malformed and too large text all give 0, so "12x" and "0x100000000" read as 0 and the
// rest of the line still counts. Base 0 accepts hexadecimal, and also reads a leading zero as
// octal: "010" is 8.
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
    // A constructor cannot return an error, so users must test error() before they touch a file.
    // The mutex is not recursive: a function that holds a BusLock must not call another that takes
    // one.
    BusLock() : guard_(processMutex())
    {
        // The directory must exist before the lock file can be created in it.
        err_ = qxsimstate::makeDirectories(qxPath(kPlatformDir));
        if (err_ != 0)
            return;
        fd_ = qxOpenLockFile(qxdrvsim::lockFile(), 0644);
        if (fd_ < 0) {
            // Saved at once, before another call can change errno.
            err_ = errno;
            return;
        }
        err_ = qxLockWithDeadline(fd_, F_WRLCK, kLockWaitMs, QxLockOwner::OpenFile);
    }
    ~BusLock()
    {
        // Closing the descriptor gives up the file lock. The guard is destroyed after this body,
        // so the next thread gets in when the file lock is already free.
        if (fd_ >= 0)
            close(fd_);
    }
    BusLock(const BusLock&) = delete;
    BusLock& operator=(const BusLock&) = delete;
    int error() const { return err_; }

private:
    // The destructor body and the order of the members make the mutex the first lock taken and the
    // last released.
    std::lock_guard<std::mutex> guard_;
    int fd_ = -1;
    int err_ = 0;
};

typedef std::vector<std::pair<std::string, std::string>> Fields;

// One key of a state line and the member it fills: a number or a text.
template <class Record>
struct Field {
    const char* key;
    uint32_t Record::*number;
    std::string Record::*text;
};

template <class Record, size_t N>
Record recordOf(const Fields& fields, const Field<Record> (&keys)[N])
{
    Record r;
    for (const auto& f : fields) {
        for (const Field<Record>& k : keys) {
            if (f.first != k.key)
                continue;
            if (k.number != nullptr)
                r.*(k.number) = number(f.second);
            else
                r.*(k.text) = f.second;
            break;
        }
    }
    return r;
}

using qxdrvsim::Adapter;
using qxdrvsim::Bay;
using qxdrvsim::Cage;
using qxdrvsim::Slot;
using qxdrvsim::Unit;

const Field<Adapter> kAdapterKeys[] = {
    {"type", &Adapter::type, nullptr},     {"number", &Adapter::number, nullptr},
    {"class", &Adapter::cls, nullptr},     {"channels", &Adapter::channels, nullptr},
    {"name", nullptr, &Adapter::name},     {"brand", nullptr, &Adapter::brand},
    {"driver", nullptr, &Adapter::driver}, {"bios", nullptr, &Adapter::bios},
};

const Field<Unit> kUnitKeys[] = {
    {"adapter", &Unit::adapter, nullptr},     {"channel", &Unit::channel, nullptr},
    {"target", &Unit::target, nullptr},       {"type", &Unit::deviceType, nullptr},
    {"vendor", &Unit::vendor, nullptr},       {"mb", &Unit::sizeMB, nullptr},
    {"volumes", &Unit::volumes, nullptr},     {"raid", &Unit::raid, nullptr},
    {"raidstate", &Unit::raidState, nullptr}, {"ready", &Unit::readiness, nullptr},
    {"letters", &Unit::letters, nullptr},     {"fw", nullptr, &Unit::fwRev},
    {"serial", nullptr, &Unit::serial},       {"product", nullptr, &Unit::product},
    {"date", nullptr, &Unit::dateCode},       {"log", nullptr, &Unit::logPage},
    {"image", &Unit::imageBytes, nullptr},    {"fans", &Unit::fans, nullptr},
    {"supplies", &Unit::supplies, nullptr},
};

const Field<Slot> kSlotKeys[] = {
    {"target", &Slot::target, nullptr},
    {"status", &Slot::status, nullptr},
    {"r1", &Slot::reserved1, nullptr},
    {"r2", &Slot::reserved2, nullptr},
};

const Field<Cage> kCageKeys[] = {
    {"addr", &Cage::address, nullptr},
    {"adapter", &Cage::adapter, nullptr},
    {"channel", &Cage::channel, nullptr},
    {"type", &Cage::type, nullptr},
};

const Field<Bay> kBayKeys[] = {
    {"target", &Bay::target, nullptr},
    {"location", &Bay::location, nullptr},
    {"light", &Bay::light, nullptr},
};

void parseLine(qxdrvsim::State& state, const std::string& line)
{
    std::istringstream in(line);
    std::string kind, word;
    if (!(in >> kind))
        return;
    Fields fields;
    std::vector<std::string> plain;
    while (in >> word) {
        size_t eq = word.find('=');
        if (eq == std::string::npos)
            plain.push_back(word);
        else
            fields.emplace_back(word.substr(0, eq), decode(word.substr(eq + 1)));
    }
    if (kind == "adapter") {
        state.adapters.push_back(recordOf(fields, kAdapterKeys));
    } else if (kind == "unit") {
        Unit u = recordOf(fields, kUnitKeys);
        for (const auto& f : fields)
            if (f.first == "present")
                u.present = f.second != "0";
        state.units.push_back(u);
    } else if (kind == "slot") {
        if (!state.units.empty())
            state.units.back().slots.push_back(recordOf(fields, kSlotKeys));
    } else if (kind == "cage") {
        state.cages.push_back(recordOf(fields, kCageKeys));
    } else if (kind == "bay") {
        if (!state.cages.empty())
            state.cages.back().bays.push_back(recordOf(fields, kBayKeys));
    } else if (kind == "fail") {
        state.failing = plain;
    } else if (kind == "pass-ms" && !plain.empty()) {
        state.passMs = number(plain[0]);
    } else if (kind == "stops" && !plain.empty()) {
        state.stopCount = number(plain[0]);
    }
}

// The caller must hold a BusLock. state is reset first, so nothing of its old contents mixes with
// the file's, and after an error it holds the defaults.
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
        out << "adapter type=" << a.type << " number=" << a.number << " class=" << a.cls << " channels=" << a.channels
            << " name=" << encode(a.name) << " brand=" << encode(a.brand) << " driver=" << encode(a.driver)
            << " bios=" << encode(a.bios) << "\n";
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
        out << "cage addr=" << c.address << " adapter=" << c.adapter << " channel=" << c.channel << " type=" << c.type
            << "\n";
        for (const qxdrvsim::Bay& b : c.bays)
            out << "bay target=" << b.target << " location=" << b.location << " light=" << b.light << "\n";
    }
    out << "fail";
    for (const std::string& name : state.failing)
        out << " " << name;
    out << "\npass-ms " << state.passMs << "\nstops " << state.stopCount << "\n";
    return safeRewrite(qxdrvsim::stateFile(), out.str());
}

}   // namespace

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
    return qxPath(std::string(kPlatformDir) + "/drives.fw-" + std::to_string(adapter) + "-" + std::to_string(channel) +
                  "-" + std::to_string(target) + ".bin");
}

const std::vector<std::string>& failureNames()
{
    static const std::vector<std::string> names = {
        "map",        "exercise",    "close",  "firmware", "raid",    "mask",     "count",
        "count-huge", "count-stale", "drives", "details",  "readlog", "writelog", "readiness",
        "discover",   "desc",        "led",    "inquiry",  "tur",     "readbuf",  "writebuf"};
    return names;
}

// Compares whole names, so "count" does not match "count-huge". A name missing from failureNames()
// is no error here, it is merely not found.
bool failing(const State& state, const char* call)
{
    return std::find(state.failing.begin(), state.failing.end(), call) != state.failing.end();
}

// Returns the first match, or null when there is none. The pointer leads into state.units, so it
// goes stale when units are added or removed or the State ends.
Unit* findUnit(State& state, uint32_t adapter, uint32_t channel, uint32_t target)
{
    for (Unit& u : state.units)
        if (u.adapter == adapter && u.channel == channel && u.target == target)
            return &u;
    return nullptr;
}

// Looks on the enclosure's adapter and channel for the unit at the slot's target. The slot counts
// as filled if that unit is present and the low five bits of its type are 0: type 0x20 passes,
// 0x0D does not. The first unit at that address decides, and no unit there means an empty slot.
bool slotInserted(const State& state, const Unit& enclosure, const Slot& slot)
{
    for (const Unit& u : state.units)
        if (u.adapter == enclosure.adapter && u.channel == enclosure.channel && u.target == slot.target)
            return u.present && (u.deviceType & 0x1F) == 0;
    return false;
}

// Joins the words of all known bits that are set, in the table's order and not by bit value: 0x42
// gives "failure+warning", 0x03 "failure+normal". With none of the four bits set, as for 0 or
// 0x10, the answer is "off".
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

// Replaces the state on file with the one given. Changes that others stored since the caller's
// load are overwritten; update() is the way to change part of it.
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

// change runs while the lock is held, so it must not call load, store, trace or another function
// here that takes a BusLock: the thread would wait for a mutex it already holds.
int update(const std::function<bool(State&)>& change)
{
    BusLock lock;
    if (lock.error() != 0)
        return lock.error();
    State state;
    int err = loadUnlocked(state);
    if (err != 0)
        return err;
    // false from change means nothing to write. The result is 0 as after a store, so a caller that
    // needs to know the difference has to record it inside change.
    if (!change(state))
        return 0;
    return storeUnlocked(state);
}

int trace(const std::string& line)
{
    BusLock lock;
    if (lock.error() != 0)
        return lock.error();
    // O_APPEND puts the line at the end of the file, and O_NOFOLLOW makes the open fail if the
    // trace file's name is a symbolic link.
    int fd = open(traceFile().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return errno;
    std::string text = line + "\n";
    ssize_t n = write(fd, text.data(), text.size());
    // A short write sets no errno, so it is reported as EIO.
    int err = n == static_cast<ssize_t>(text.size()) ? 0 : (n < 0 ? errno : EIO);
    // An error from close is reported if the write went well; otherwise the earlier error is kept.
    if (close(fd) != 0 && err == 0)
        err = errno;
    return err;
}

int readTrace(std::vector<std::string>& lines)
{
    // Emptied first, so after an error the caller does not see old lines.
    lines.clear();
    std::string text;
    {
        // The lock covers the reading alone; the block ends it before the text is split into
        // lines.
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
    // A trace that does not exist is as good as cleared.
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
    // With count 0 bytes is not looked at, so it may be null, and the image file is written empty.
    if (count != 0)
        image.assign(reinterpret_cast<const char*>(bytes), count);
    return safeRewrite(imageFile(adapter, channel, target), image);
}

}   // namespace qxdrvsim
