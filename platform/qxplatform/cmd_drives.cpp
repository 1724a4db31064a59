// qxplatform drives: the SCSI bus and the hot-swap cages.
#include "command.h"

#include "qxdrvsim.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void drivesUsage(FILE* out)
{
    fprintf(out,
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
    // The names come from the same list that the fail verb checks its words against, so the help
    // cannot drift from what is accepted.
    const std::vector<std::string>& names = qxdrvsim::failureNames();
    for (size_t i = 0; i < names.size(); ++i)
        fprintf(out, "%s%s", i ? ", " : "", names[i].c_str());
    fprintf(out, ".\n");
}

// Hands over this command's usage printer and returns the exit status, so a caller can report bad
// words and leave in one statement.
int usageError(const char* what)
{
    return platformUsageError("drives", drivesUsage, what);
}

// Reads text as one whole number from 0 to max; value is written only on success. Base 0 means
// that the prefix picks the base: "16" and "0x10" both give 16, and "010" gives 8.
bool parseNumber(const char* text, uint32_t max, uint32_t& value)
{
    char* end = nullptr;
    // strtoull sets errno on overflow but does not reset it on success, so a value left by an
    // earlier call would look like an error.
    errno = 0;
    unsigned long long v = strtoull(text, &end, 0);
    // strtoull accepts a sign and turns "-1" into its largest value, and it returns 0 for empty
    // text; both are refused here. A non-zero *end means that something follows the number, as in
    // "1x".
    if (*text == '\0' || *text == '-' || *text == '+' || errno != 0 || *end != '\0' || v > max)
        return false;
    value = static_cast<uint32_t>(v);
    return true;
}

// Reads argv[0] to argv[2] without a count, so callers check first that three words are there. It
// stops at the first bad one, which may leave the earlier outputs written.
bool parseAddress(char** argv, uint32_t& adapter, uint32_t& channel, uint32_t& target)
{
    return parseNumber(argv[0], 255, adapter) && parseNumber(argv[1], 255, channel) &&
           parseNumber(argv[2], 255, target);
}

// err is an errno value. Returning the exit status lets callers write "return failed(...)".
int failed(const char* what, int err)
{
    fprintf(stderr, "qxplatform drives: %s: %s\n", what, strerror(err));
    return QXPLATFORM_FAILED;
}

// key=value words into the unit's or adapter's fields; false on a key it
// does not know or a bad number.
bool applyUnitField(qxdrvsim::Unit& u, const std::string& word)
{
    // Splits at the first '=', so a value may contain further ones, and "fw=" sets an empty text.
    size_t eq = word.find('=');
    if (eq == std::string::npos)
        return false;
    std::string key = word.substr(0, eq), value = word.substr(eq + 1);
    // Picks the text field the key names, or null to go on to the numbers. Texts are taken as they
    // stand.
    std::string* text = key == "fw" ? &u.fwRev : key == "serial" ? &u.serial : key == "product" ? &u.product
                      : key == "date" ? &u.dateCode : nullptr;
    if (text != nullptr) {
        *text = value;
        return true;
    }
    // Disks and enclosures share these keys: fans is accepted for a disk as well, though the usage
    // text lists it for the enclosure.
    uint32_t* num = key == "vendor" ? &u.vendor : key == "mb" ? &u.sizeMB : key == "volumes" ? &u.volumes
                  : key == "raid" ? &u.raid : key == "ready" ? &u.readiness : key == "letters" ? &u.letters
                  : key == "fans" ? &u.fans : key == "supplies" ? &u.supplies : nullptr;
    // An unknown key leaves num null and fails here, before the value is looked at.
    return num != nullptr && parseNumber(value.c_str(), 0xFFFFFFFFu, *num);
}

// Works as applyUnitField does, on the adapter's own keys. The caller fills an adapter that is not
// yet in the state, so a bad word after good ones leaves nothing half set there.
bool applyAdapterField(qxdrvsim::Adapter& a, const std::string& word)
{
    size_t eq = word.find('=');
    if (eq == std::string::npos)
        return false;
    std::string key = word.substr(0, eq), value = word.substr(eq + 1);
    std::string* text = key == "name" ? &a.name : key == "brand" ? &a.brand : key == "driver" ? &a.driver
                      : key == "bios" ? &a.bios : nullptr;
    if (text != nullptr) {
        *text = value;
        return true;
    }
    if (key == "class")
        return parseNumber(value.c_str(), 0xFFFFFFFFu, a.cls);
    // Held to 255 like the channel numbers in an address, whereas class may use the full 32 bits.
    if (key == "channels")
        return parseNumber(value.c_str(), 255, a.channels);
    return false;
}

// Whether a slot is inserted is not read from the slot alone: slotInserted gets the whole state
// and the enclosure too, since it depends on the disk at the slot's target. Units without slots
// print nothing.
void showSlots(const qxdrvsim::State& s)
{
    for (const qxdrvsim::Unit& u : s.units) {
        for (size_t i = 0; i < u.slots.size(); ++i) {
            const qxdrvsim::Slot& slot = u.slots[i];
            printf("enclosure %u:%u:%u slot %zu: target %u %s, %s (status 0x%02X)\n", u.adapter, u.channel, u.target,
                   i, slot.target, qxdrvsim::slotInserted(s, u, slot) ? "inserted" : "empty",
                   qxdrvsim::slotStateName(slot.status).c_str(), slot.status);
        }
    }
}

void showState(const qxdrvsim::State& s)
{
    // The index printed here is the ADAPTER number that the other verbs take.
    for (size_t i = 0; i < s.adapters.size(); ++i) {
        const qxdrvsim::Adapter& a = s.adapters[i];
        printf("adapter %zu: type %u number %u class %u channels %u name \"%s\" brand \"%s\" driver \"%s\"\n", i,
               a.type, a.number, a.cls, a.channels, a.name.c_str(), a.brand.c_str(), a.driver.c_str());
    }
    for (const qxdrvsim::Unit& u : s.units) {
        // The low five bits hold the device type: the disk verb stores 0 and the enclosure verb 3.
        // The upper bits are masked off before the comparison.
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
            bool drive = false;
            // A bay knows only its target, so its drive is looked up by the cage's adapter and
            // channel plus that target. A pulled disk or an enclosure at that address leaves the
            // bay "empty".
            for (const qxdrvsim::Unit& u : s.units)
                if (u.adapter == c.adapter && u.channel == c.channel && u.target == b.target)
                    drive = u.present && (u.deviceType & 0x1F) == 0;
            printf("  bay %zu: target %u %s, power light %u\n", j, b.target, drive ? "drive" : "empty", b.light);
        }
    }
    printf("fail:");
    for (const std::string& f : s.failing)
        printf(" %s", f.c_str());
    // Prints "none" for an empty list, the same word the fail verb takes to clear it.
    printf("%s\npass %u ms\n", s.failing.empty() ? " none" : "", s.passMs);
}

int showFirmware(uint32_t adapter, uint32_t channel, uint32_t target)
{
    FILE* f = fopen(qxdrvsim::imageFile(adapter, channel, target).c_str(), "rb");
    // Having no image is a normal answer and not an error, so the status is QXPLATFORM_OK.
    if (f == nullptr) {
        printf("drive %u:%u:%u received no image\n", adapter, channel, target);
        return QXPLATFORM_OK;
    }
    std::string bytes;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        bytes.append(buf, n);
    fclose(f);
    printf("drive %u:%u:%u image: %zu bytes\n", adapter, channel, target, bytes.size());
    // Dumps at most the first 64 bytes, 16 to a line; 20 bytes give a line of 16 and one of 4. The
    // cast matters where char is signed: a byte 0xFF would otherwise print as ffffffff.
    for (size_t i = 0; i < bytes.size() && i < 64; ++i)
        printf("%02x%s", static_cast<unsigned char>(bytes[i]), (i % 16 == 15 || i + 1 == bytes.size()) ? "\n" : " ");
    return QXPLATFORM_OK;
}

// Verbs that only read, and those on the trace and the firmware image, are answered first and
// return. The others run inside a single update call, which hands them the state to change.
// argv[0] is skipped, argv[1] is the verb, and its arguments start at argv[2].
int runDrives(int argc, char** argv)
{
    if (argc < 2)
        return usageError("missing verb");
    std::string verb = argv[1];
    int nargs = argc - 2;
    char** args = argv + 2;
    qxdrvsim::State shown;

    if (verb == "show" || verb == "lights" || verb == "slot-states") {
        if (nargs != 0)
            return usageError("show, lights and slot-states take no arguments");
        // One reading serves the three verbs, so what they print comes from a single state.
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
    if (verb == "trace") {
        std::vector<std::string> lines;
        int err = qxdrvsim::readTrace(lines);
        if (err != 0)
            return failed("cannot read the trace", err);
        for (const std::string& l : lines)
            printf("%s\n", l.c_str());
        return QXPLATFORM_OK;
    }
    // Handled before the update below because the trace is cleared by a call of its own.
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

    // Every other verb changes the bus.
    std::string problem;
    // The callback cannot print or return an exit status, so it leaves the reason for a refusal in
    // problem and returns false. It returns true only when the verb went through.
    int err = qxdrvsim::update([&](qxdrvsim::State& s) {
        if (verb == "clear") {
            if (nargs != 0)
                problem = "clear takes no arguments";
            else
                s = qxdrvsim::State();
        } else if (verb == "adapter") {
            // Built aside and appended once its words have been accepted, so a bad field adds no
            // adapter. The disk, enclosure and cage verbs work the same way.
            qxdrvsim::Adapter a;
            if (nargs < 2 || !parseNumber(args[0], 255, a.type) || !parseNumber(args[1], 255, a.number)) {
                problem = "adapter takes TYPE NUMBER (0..255)";
                return false;
            }
            for (int i = 2; i < nargs; ++i)
                if (!applyAdapterField(a, args[i])) {
                    problem = std::string("adapter: bad field ") + args[i];
                    return false;
                }
            // The position in this list becomes the adapter's index, so the order of the adapter
            // commands decides what ADAPTER means later.
            s.adapters.push_back(a);
        } else if (verb == "disk" || verb == "enclosure") {
            qxdrvsim::Unit u;
            if (nargs < 3 || !parseAddress(args, u.adapter, u.channel, u.target)) {
                problem = verb + " takes ADAPTER CHANNEL TARGET (0..255)";
                return false;
            }
            // The number is an index into the adapters: with two of them, 0 and 1 are accepted and
            // 2 is refused. Hence an adapter has to be added before its units.
            if (u.adapter >= s.adapters.size()) {
                problem = "no such adapter (add it first)";
                return false;
            }
            // Keeps addresses unique. The other verbs find a unit by its address alone, and a
            // second unit there would make the lookup ambiguous.
            if (qxdrvsim::findUnit(s, u.adapter, u.channel, u.target) != nullptr) {
                problem = "that address holds a unit already";
                return false;
            }
            // The type is what later tells the two apart: the slots verb accepts only type 3, and
            // the bay display only type 0.
            u.deviceType = verb == "disk" ? 0 : 3;
            for (int i = 3; i < nargs; ++i)
                if (!applyUnitField(u, args[i])) {
                    problem = verb + ": bad field " + args[i];
                    return false;
                }
            s.units.push_back(u);
        } else if (verb == "cage") {
            qxdrvsim::Cage c;
            // Three words are enough, which gives a cage without bays; each further word adds one.
            if (nargs < 3 || !parseNumber(args[0], 0xFFFF, c.address) || !parseNumber(args[1], 255, c.adapter) ||
                !parseNumber(args[2], 255, c.channel)) {
                problem = "cage takes ADDRESS (0..65535) ADAPTER CHANNEL TARGET...";
                return false;
            }
            for (int i = 3; i < nargs; ++i) {
                qxdrvsim::Bay b;
                if (!parseNumber(args[i], 255, b.target)) {
                    problem = "cage: a TARGET is 0..255";
                    return false;
                }
                // The first TARGET is args[3], so i - 3 numbers the bays from 0.
                b.location = static_cast<uint32_t>(i - 3);
                c.bays.push_back(b);
            }
            s.cages.push_back(c);
        } else if (verb == "slots") {
            uint32_t a, c, t;
            if (nargs < 4 || !parseAddress(args, a, c, t)) {
                problem = "slots takes ADAPTER CHANNEL TARGET SLOT-TARGET...";
                return false;
            }
            qxdrvsim::Unit* u = qxdrvsim::findUnit(s, a, c, t);
            // The null test comes first, since the type can be read only from a unit that was
            // found. A disk at the address is refused as well.
            if (u == nullptr || (u->deviceType & 0x1F) != 3) {
                problem = "no enclosure at that address";
                return false;
            }
            // The new list replaces the old slots and does not add to them.
            u->slots.clear();
            for (int i = 3; i < nargs; ++i) {
                // A fresh Slot for each target, so a status held by a former slot is not carried
                // over.
                qxdrvsim::Slot slot;
                if (!parseNumber(args[i], 255, slot.target)) {
                    problem = "slots: a SLOT-TARGET is 0..255";
                    return false;
                }
                u->slots.push_back(slot);
            }
        } else if (verb == "insert" || verb == "pull") {
            uint32_t a, c, t;
            if (nargs != 3 || !parseAddress(args, a, c, t)) {
                problem = verb + " takes ADAPTER CHANNEL TARGET (0..255)";
                return false;
            }
            qxdrvsim::Unit* u = qxdrvsim::findUnit(s, a, c, t);
            if (u == nullptr) {
                problem = "no unit at that address";
                return false;
            }
            // Only the presence changes. A pulled unit stays in the state with its address and
            // fields, so insert brings the same one back, and repeating either verb has no further
            // effect. Enclosures can be pulled too, as the type is not checked.
            u->present = verb == "insert";
        } else if (verb == "pass-ms") {
            // parseNumber writes straight into the state, but only when the number is valid, so a
            // refused word leaves the old pass time in place.
            if (nargs != 1 || !parseNumber(args[0], 60000, s.passMs)) {
                problem = "pass-ms takes MILLISECONDS (0..60000)";
                return false;
            }
        } else if (verb == "fail") {
            if (nargs != 1) {
                problem = "fail takes none or a list of calls";
                return false;
            }
            // Starts empty, and the word none leaves it so, which switches the failures off.
            // Otherwise the list replaces the earlier one, so calls not named this time work
            // again.
            std::vector<std::string> list;
            std::string text = args[0];
            if (text != "none") {
                size_t from = 0;
                for (;;) {
                    size_t comma = text.find(',', from);
                    // For "ab,cd" the first comma is at 2 and the word is "ab"; from moves to 3,
                    // no further comma is found, and the rest, "cd", is the last word. After a
                    // trailing comma the last word is empty and is looked up like the others.
                    std::string word = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
                    const std::vector<std::string>& names = qxdrvsim::failureNames();
                    if (std::find(names.begin(), names.end(), word) == names.end()) {
                        problem = "fail: unknown call " + word;
                        return false;
                    }
                    list.push_back(word);
                    if (comma == std::string::npos)
                        break;
                    from = comma + 1;
                }
            }
            // Reached only when the words were all known, so one unknown call leaves the former
            // failures in s.
            s.failing = list;
        } else {
            problem = "unknown verb";
            return false;
        }
        // False here only for clear with arguments; the other refusals have returned already.
        return problem.empty();
    });
    // Tested before err, so that bad words give the usage error whatever update returned for the
    // refused change.
    if (!problem.empty())
        return usageError(problem.c_str());
    if (err != 0)
        return failed("cannot write the bus", err);
    printf("bus state written\n");
    return QXPLATFORM_OK;
}

} // namespace

// Ties the command's name and summary to the function that runs it and the one that prints its
// usage. drivesUsage also serves usageError, so a change to its text shows in the error output
// too.
QXPLATFORM_COMMAND(drives, "drives",
                   "SCSI bus and drive cages: show, adapter, disk, enclosure, slots, slot-states, cage, insert, pull, lights, firmware, fail",
                   runDrives, drivesUsage);
