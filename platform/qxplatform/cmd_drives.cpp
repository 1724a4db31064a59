// qxplatform drives: the SCSI bus and the hot-swap cages.
#include "command.h"

#include "qxdrvsim.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

void drivesUsage(FILE* out)
{
    fprintf(
        out,
        "usage: qxplatform drives show\n"
        "       qxplatform drives clear\n"
        "       qxplatform drives adapter TYPE NUMBER [class=N] [channels=N] [name=T] [brand=T] [driver=T] [bios=T]\n"
        "       qxplatform drives disk ADAPTER CHANNEL TARGET [fw=T] [serial=T] [product=T] [date=T]\n"
        "                              [vendor=N] [mb=N] [volumes=N] [raid=N] [ready=N] [letters=N]\n"
        "       qxplatform drives enclosure ADAPTER CHANNEL TARGET [product=T] [fans=N] [supplies=N]\n"
        "       qxplatform drives slots ADAPTER CHANNEL TARGET SLOT-TARGET...\n"
        "       qxplatform drives slot-states\n"
        "       qxplatform drives cage ADDRESS ADAPTER CHANNEL TARGET...\n"
        "       qxplatform drives insert|pull ADAPTER CHANNEL TARGET\n"
        "       qxplatform drives lights\n"
        "       qxplatform drives firmware ADAPTER CHANNEL TARGET\n"
        "       qxplatform drives trace|clear-trace\n"
        "       qxplatform drives pass-ms MILLISECONDS\n"
        "       qxplatform drives fail none|CALL[,CALL...]\n"
        "ADAPTER is the adapter's index in the order the adapters were added.\n"
        "cage adds a cage with one bay per TARGET (location = bay index).\n"
        "slots gives the enclosure at ADAPTER CHANNEL TARGET one drive slot per\n"
        "  SLOT-TARGET (128: a slot without a drive bay), each normal at first; a slot\n"
        "  is inserted while a disk sits at its target. slot-states shows each slot.\n"
        "firmware shows the size and bytes of the last image the drive received.\n"
        "fail makes the named library calls fail; calls: ");
    // The names come from the simulator's own list, the same one setFailing checks against, so the
    // help and the accepted words cannot drift apart.
    const std::vector<std::string>& names = qxdrvsim::failureNames();
    for (size_t i = 0; i < names.size(); ++i)
        fprintf(out, "%s%s", i ? ", " : "", names[i].c_str());
    fprintf(out, ".\n");
}

int usageError(const char* what)
{
    return platformUsageError("drives", drivesUsage, what);
}

// Reads a whole word as a number from 0 to max. Base 0 lets C prefixes through, so 16 can also be
// written 0x10, and 010 means 8. On failure value keeps what it held, which lets callers parse
// straight into a live field.
bool parseNumber(const char* text, uint32_t max, uint32_t& value)
{
    char* end = nullptr;
    // strtoull reports overflow through errno but does not clear it on success, so an old error
    // would otherwise make a good number fail.
    errno = 0;
    unsigned long long v = strtoull(text, &end, 0);
    // The empty word needs its own test, since strtoull reads it as 0 with end at the terminator.
    // Signs are refused up front because strtoull accepts "-1" and wraps it round to a huge value.
    if (*text == '\0' || *text == '-' || *text == '+' || errno != 0 || *end != '\0' || v > max)
        return false;
    value = static_cast<uint32_t>(v);
    return true;
}

// Reads three words without knowing how many there are, so callers must check the count first.
// When a later word is bad, the earlier outputs have already been written.
bool parseAddress(char** argv, uint32_t& adapter, uint32_t& channel, uint32_t& target)
{
    return parseNumber(argv[0], 255, adapter) && parseNumber(argv[1], 255, channel) &&
           parseNumber(argv[2], 255, target);
}

// Takes an errno value and returns the exit status, so a caller can report and leave in one
// statement.
int failed(const char* what, int err)
{
    fprintf(stderr, "qxplatform drives: %s: %s\n", what, strerror(err));
    return QXPLATFORM_FAILED;
}

// key=value words into the unit's or adapter's fields; false on a key it
// does not know or a bad number.
bool applyUnitField(qxdrvsim::Unit& u, const std::string& word)
{
    // The split is at the first '=', so a value may contain more of them: "product=A=B" sets the
    // product to "A=B". "fw=" sets an empty text.
    size_t eq = word.find('=');
    if (eq == std::string::npos)
        return false;
    std::string key = word.substr(0, eq), value = word.substr(eq + 1);
    // Picks the field the key stands for. A null pointer means the key names no text field, and
    // the numeric keys are tried next. A new field needs an entry in one of these two chains.
    std::string* text = key == "fw"        ? &u.fwRev
                        : key == "serial"  ? &u.serial
                        : key == "product" ? &u.product
                        : key == "date"    ? &u.dateCode
                                           : nullptr;
    if (text != nullptr) {
        *text = value;
        return true;
    }
    uint32_t* num = key == "vendor"     ? &u.vendor
                    : key == "mb"       ? &u.sizeMB
                    : key == "volumes"  ? &u.volumes
                    : key == "raid"     ? &u.raid
                    : key == "ready"    ? &u.readiness
                    : key == "letters"  ? &u.letters
                    : key == "fans"     ? &u.fans
                    : key == "supplies" ? &u.supplies
                                        : nullptr;
    // The null test comes first, so an unknown key is refused before anything is written through
    // the pointer.
    return num != nullptr && parseNumber(value.c_str(), 0xFFFFFFFFu, *num);
}

bool applyAdapterField(qxdrvsim::Adapter& a, const std::string& word)
{
    size_t eq = word.find('=');
    if (eq == std::string::npos)
        return false;
    std::string key = word.substr(0, eq), value = word.substr(eq + 1);
    // Same scheme as applyUnitField: text keys are resolved to a pointer first, and the two
    // numeric ones follow with limits of their own.
    std::string* text = key == "name"     ? &a.name
                        : key == "brand"  ? &a.brand
                        : key == "driver" ? &a.driver
                        : key == "bios"   ? &a.bios
                                          : nullptr;
    if (text != nullptr) {
        *text = value;
        return true;
    }
    if (key == "class")
        return parseNumber(value.c_str(), 0xFFFFFFFFu, a.cls);
    if (key == "channels")
        return parseNumber(value.c_str(), 255, a.channels);
    return false;
}

// Prints a line for each slot; units without slots print nothing. Whether a slot is inserted is
// worked out from the whole state, as it depends on the disks on the bus and not on the slot
// alone.
void showSlots(const qxdrvsim::State& s)
{
    for (const qxdrvsim::Unit& u : s.units) {
        for (size_t i = 0; i < u.slots.size(); ++i) {
            const qxdrvsim::Slot& slot = u.slots[i];
            printf("enclosure %u:%u:%u slot %zu: target %u %s, %s (status 0x%02X)\n", u.adapter, u.channel, u.target, i,
                   slot.target, qxdrvsim::slotInserted(s, u, slot) ? "inserted" : "empty",
                   qxdrvsim::slotStateName(slot.status).c_str(), slot.status);
        }
    }
}

void showState(const qxdrvsim::State& s)
{
    for (size_t i = 0; i < s.adapters.size(); ++i) {
        const qxdrvsim::Adapter& a = s.adapters[i];
        printf("adapter %zu: type %u number %u class %u channels %u name \"%s\" brand \"%s\" driver \"%s\"\n", i,
               a.type, a.number, a.cls, a.channels, a.name.c_str(), a.brand.c_str(), a.driver.c_str());
    }
    for (const qxdrvsim::Unit& u : s.units) {
        // The low five bits of the SCSI device type byte hold the type itself, and 0 is a disk.
        // Whatever else is in the state is shown as an enclosure.
        bool disk = (u.deviceType & 0x1F) == 0;
        printf("%s %u:%u:%u %s product \"%s\" fw \"%s\" serial \"%s\"\n", disk ? "disk" : "enclosure", u.adapter,
               u.channel, u.target, u.present ? "present" : "pulled", u.product.c_str(), u.fwRev.c_str(),
               u.serial.c_str());
    }
    showSlots(s);
    for (const qxdrvsim::Cage& c : s.cages) {
        printf("cage 0x%04X on %u:%u, %zu bays\n", c.address, c.adapter, c.channel, c.bays.size());
        for (size_t j = 0; j < c.bays.size(); ++j) {
            const qxdrvsim::Bay& b = c.bays[j];
            // A bay records only its target, so its drive has to be looked up among the units on
            // the cage's adapter and channel. A pulled disk, or a unit that is not a disk, leaves
            // the bay empty.
            bool drive = false;
            for (const qxdrvsim::Unit& u : s.units)
                if (u.adapter == c.adapter && u.channel == c.channel && u.target == b.target)
                    drive = u.present && (u.deviceType & 0x1F) == 0;
            printf("  bay %zu: target %u %s, power light %u\n", j, b.target, drive ? "drive" : "empty", b.light);
        }
    }
    printf("fail:");
    for (const std::string& f : s.failing)
        printf(" %s", f.c_str());
    // An empty list is shown as "none", the same word that "fail" takes to clear it.
    printf("%s\npass %u ms\n", s.failing.empty() ? " none" : "", s.passMs);
}

// A drive that has received no image has no file; that is a normal answer, so the status is still
// QXPLATFORM_OK.
int showFirmware(uint32_t adapter, uint32_t channel, uint32_t target)
{
    FILE* f = fopen(qxdrvsim::imageFile(adapter, channel, target).c_str(), "rb");
    if (f == nullptr) {
        printf("drive %u:%u:%u received no image\n", adapter, channel, target);
        return QXPLATFORM_OK;
    }
    // The size shown is the count of bytes read. A std::string keeps its own length, so zero bytes
    // in the image do not cut it short.
    std::string bytes;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        bytes.append(buf, n);
    (void)fclose(f);   // read only
    printf("drive %u:%u:%u image: %zu bytes\n", adapter, channel, target, bytes.size());
    // Shows at most the first 64 bytes, 16 to a row, and ends the row after the last byte too: an
    // image of 20 bytes gives rows of 16 and 4. The cast keeps a byte such as 0xFF from being
    // sign-extended and printed as ffffffff.
    for (size_t i = 0; i < bytes.size() && i < 64; ++i)
        printf("%02x%s", static_cast<unsigned char>(bytes[i]), (i % 16 == 15 || i + 1 == bytes.size()) ? "\n" : " ");
    return QXPLATFORM_OK;
}

// The verbs that change the bus: each checks its words and changes the state,
// or leaves it alone and says what was wrong.
struct BusChange {
    // The words after the verb, so args[0] is the verb's first argument. The array is borrowed
    // from the command line.
    int nargs;
    char** args;
    std::string verb;
    // Empty while the change is acceptable. changeBus takes a text here as the sign of a refusal,
    // so a verb that returns false over bad words must set it.
    std::string problem;

    // Returns false so that a verb can record the reason and give up in one return statement.
    bool refuse(const std::string& why)
    {
        problem = why;
        return false;
    }
};

// One signature for the changing verbs, so that kBusVerbs can hold them. The result is handed on
// to qxdrvsim::update: true after a change, false after a refusal.
typedef bool (*BusVerb)(qxdrvsim::State& s, BusChange& c);

bool clearBus(qxdrvsim::State& s, BusChange& c)
{
    if (c.nargs != 0)
        return c.refuse("clear takes no arguments");
    // A default State replaces everything at once: adapters, units, cages, the failure list and
    // the pass time.
    s = qxdrvsim::State();
    return true;
}

// The adapter is built aside and appended once its fields have all been accepted, so a bad field
// leaves the bus as it was. Its position in the list is the ADAPTER index the other verbs use: the
// first one added is 0.
bool addAdapter(qxdrvsim::State& s, BusChange& c)
{
    qxdrvsim::Adapter a;
    if (c.nargs < 2 || !parseNumber(c.args[0], 255, a.type) || !parseNumber(c.args[1], 255, a.number))
        return c.refuse("adapter takes TYPE NUMBER (0..255)");
    for (int i = 2; i < c.nargs; ++i)
        if (!applyAdapterField(a, c.args[i]))
            return c.refuse(std::string("adapter: bad field ") + c.args[i]);
    s.adapters.push_back(a);
    return true;
}

// Serves both "disk" and "enclosure"; the verb decides the device type. As with adapters, the unit
// joins the state only after the last check.
bool addUnit(qxdrvsim::State& s, BusChange& c)
{
    qxdrvsim::Unit u;
    if (c.nargs < 3 || !parseAddress(c.args, u.adapter, u.channel, u.target))
        return c.refuse(c.verb + " takes ADAPTER CHANNEL TARGET (0..255)");
    // Units refer to their adapter by index, so it must exist already: with two adapters, 0 and 1
    // are accepted.
    if (u.adapter >= s.adapters.size())
        return c.refuse("no such adapter (add it first)");
    // Later lookups go by address alone, so a second unit at the same one could not be told apart
    // from the first.
    if (qxdrvsim::findUnit(s, u.adapter, u.channel, u.target) != nullptr)
        return c.refuse("that address holds a unit already");
    // 0 is the SCSI type of a disk and 3 the one used here for enclosures; setSlots looks for that
    // 3 before it gives a unit slots.
    u.deviceType = c.verb == "disk" ? 0 : 3;
    for (int i = 3; i < c.nargs; ++i)
        if (!applyUnitField(u, c.args[i]))
            return c.refuse(c.verb + ": bad field " + c.args[i]);
    s.units.push_back(u);
    return true;
}

// The words after the channel become the bays in order: "cage 0x100 0 1 3 4" makes bay 0 for
// target 3 and bay 1 for target 4. No unit has to sit at those targets, so cages can be set up
// before their disks.
bool addCage(qxdrvsim::State& s, BusChange& c)
{
    qxdrvsim::Cage cage;
    if (c.nargs < 3 || !parseNumber(c.args[0], 0xFFFF, cage.address) || !parseNumber(c.args[1], 255, cage.adapter) ||
        !parseNumber(c.args[2], 255, cage.channel))
        return c.refuse("cage takes ADDRESS (0..65535) ADAPTER CHANNEL TARGET...");
    for (int i = 3; i < c.nargs; ++i) {
        qxdrvsim::Bay b;
        if (!parseNumber(c.args[i], 255, b.target))
            return c.refuse("cage: a TARGET is 0..255");
        // The targets start at the fourth word, so i - 3 counts the bays from 0.
        b.location = static_cast<uint32_t>(i - 3);
        cage.bays.push_back(b);
    }
    s.cages.push_back(cage);
    return true;
}

// Replaces the enclosure's slots as a whole, so the states of the old ones are lost. The new list
// is completed first; a bad target half way through leaves the old slots in place.
bool setSlots(qxdrvsim::State& s, BusChange& c)
{
    uint32_t a, ch, t;
    if (c.nargs < 4 || !parseAddress(c.args, a, ch, t))
        return c.refuse("slots takes ADAPTER CHANNEL TARGET SLOT-TARGET...");
    qxdrvsim::Unit* u = qxdrvsim::findUnit(s, a, ch, t);
    // The null test has to come first, as the type is read through the pointer. A disk at the
    // address is refused as well.
    if (u == nullptr || (u->deviceType & 0x1F) != 3)
        return c.refuse("no enclosure at that address");
    std::vector<qxdrvsim::Slot> slots;
    for (int i = 3; i < c.nargs; ++i) {
        qxdrvsim::Slot slot;
        if (!parseNumber(c.args[i], 255, slot.target))
            return c.refuse("slots: a SLOT-TARGET is 0..255");
        slots.push_back(slot);
    }
    u->slots = slots;
    return true;
}

bool insertOrPull(qxdrvsim::State& s, BusChange& c)
{
    uint32_t a, ch, t;
    if (c.nargs != 3 || !parseAddress(c.args, a, ch, t))
        return c.refuse(c.verb + " takes ADAPTER CHANNEL TARGET (0..255)");
    qxdrvsim::Unit* u = qxdrvsim::findUnit(s, a, ch, t);
    if (u == nullptr)
        return c.refuse("no unit at that address");
    // Pulling only marks the unit absent. It keeps its fields and its address, so a later insert
    // brings the same unit back, and addUnit still refuses that address meanwhile. Repeating
    // either verb is accepted.
    u->present = c.verb == "insert";
    return true;
}

bool setPassMs(qxdrvsim::State& s, BusChange& c)
{
    // Parsing straight into the state is fine here, because parseNumber writes nothing when it
    // refuses the word.
    if (c.nargs != 1 || !parseNumber(c.args[0], 60000, s.passMs))
        return c.refuse("pass-ms takes MILLISECONDS (0..60000)");
    return true;
}

// The list given replaces the old one instead of adding to it, and "none" stores an empty list.
// Nothing is stored until each word has been found among the known names.
bool setFailing(qxdrvsim::State& s, BusChange& c)
{
    if (c.nargs != 1)
        return c.refuse("fail takes none or a list of calls");
    std::vector<std::string> list;
    std::string text = c.args[0];
    if (text != "none") {
        const std::vector<std::string>& names = qxdrvsim::failureNames();
        size_t from = 0;
        // Cuts the text at the commas. For "a,b" the first pass takes "a" and moves from to 2; the
        // second finds no comma, takes "b" and stops. A trailing comma yields one more, empty
        // word, which is looked up like the rest.
        for (;;) {
            size_t comma = text.find(',', from);
            std::string word = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
            if (std::find(names.begin(), names.end(), word) == names.end())
                return c.refuse("fail: unknown call " + word);
            list.push_back(word);
            if (comma == std::string::npos)
                break;
            from = comma + 1;
        }
    }
    s.failing = list;
    return true;
}

// Two functions serve two verbs each and tell them apart by BusChange::verb, so renaming a key
// here means changing the comparison in addUnit or insertOrPull too.
const std::map<std::string, BusVerb> kBusVerbs = {
    {"clear", clearBus}, {"adapter", addAdapter},  {"disk", addUnit},      {"enclosure", addUnit}, {"cage", addCage},
    {"slots", setSlots}, {"insert", insertOrPull}, {"pull", insertOrPull}, {"pass-ms", setPassMs}, {"fail", setFailing},
};

// Handles the three verbs that print the stored state without changing it. The last branch stands
// for "lights", so a fourth verb sent here would print the lights unless it got a branch of its
// own.
int showBus(const std::string& verb, int nargs)
{
    if (nargs != 0)
        return usageError("show, lights and slot-states take no arguments");
    qxdrvsim::State shown;
    int err = qxdrvsim::read(shown);
    if (err != 0)
        return failed("cannot read the bus", err);
    if (verb == "show") {
        showState(shown);
    } else if (verb == "slot-states") {
        showSlots(shown);
    } else {
        for (const qxdrvsim::Cage& c : shown.cages)
            for (size_t j = 0; j < c.bays.size(); ++j)
                printf("cage 0x%04X bay %zu power light %u\n", c.address, j, c.bays[j].light);
    }
    return QXPLATFORM_OK;
}

int showTrace()
{
    std::vector<std::string> lines;
    int err = qxdrvsim::readTrace(lines);
    if (err != 0)
        return failed("cannot read the trace", err);
    for (const std::string& l : lines)
        printf("%s\n", l.c_str());
    return QXPLATFORM_OK;
}

// Looks the verb up before touching the state, then runs it inside qxdrvsim::update on the state
// that call supplies.
int changeBus(const std::string& verb, int nargs, char** args)
{
    auto found = kBusVerbs.find(verb);
    if (found == kBusVerbs.end())
        return usageError("unknown verb");
    // The lambda captures by reference, so a refusal written to change.problem can still be read
    // once update has returned.
    BusChange change{nargs, args, verb, std::string()};
    int err = qxdrvsim::update([&](qxdrvsim::State& s) { return found->second(s, change); });
    // The refusal is tested before the error code, so bad words are answered with the usage
    // message and not as a failed write.
    if (!change.problem.empty())
        return usageError(change.problem.c_str());
    if (err != 0)
        return failed("cannot write the bus", err);
    printf("bus state written\n");
    return QXPLATFORM_OK;
}

int runDrives(int argc, char** argv)
{
    if (argc < 2)
        return usageError("missing verb");
    std::string verb = argv[1];
    // The verb is argv[1] and its words follow: with argc 5 there are three of them, starting at
    // argv[2].
    int nargs = argc - 2;
    char** args = argv + 2;
    // The verbs that leave the bus state alone are picked out first. What remains goes to
    // changeBus, which also answers unknown verbs, so a new read-only verb needs a test here.
    if (verb == "show" || verb == "lights" || verb == "slot-states")
        return showBus(verb, nargs);
    if (verb == "trace")
        return showTrace();
    if (verb == "clear-trace") {
        int err = qxdrvsim::clearTrace();
        return err == 0 ? QXPLATFORM_OK : failed("cannot clear the trace", err);
    }
    if (verb == "firmware") {
        uint32_t a, c, t;
        if (nargs != 3 || !parseAddress(args, a, c, t))
            return usageError("firmware takes ADAPTER CHANNEL TARGET (0..255)");
        return showFirmware(a, c, t);
    }
    return changeBus(verb, nargs, args);
}

}   // namespace

// The summary is written by hand and not drawn from kBusVerbs, as is the text in drivesUsage, so a
// new verb does not appear in either by itself.
QXPLATFORM_COMMAND(drives, "drives",
                   "SCSI bus and drive cages: show, adapter, disk, enclosure, slots, slot-states, cage, insert, pull, "
                   "lights, firmware, fail",
                   runDrives, drivesUsage);
