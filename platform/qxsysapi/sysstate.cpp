/*
 * Keeps the settings and failure switches of the simulated system information library in a text
 * file with one entry per line. load() splits the file into lines, looks up each name with
 * findKey() and keeps a value only if validValue() accepts it. store() writes the whole state back
 * and then calls forget(). Lines starting with "fail" go to a map of their own, so a failure
 * switch does not displace a stored value.
 */
#include "qxsysapisim.h"

#include "qxpaths.h"
#include "rootpath.h"
#include "safefile.h"
#include "simstate.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace qxsysapisim {

namespace {

// Base 0 accepts decimal, hex and octal: "0x3f8" gives 1016 and "010" gives 8. The whole text has
// to be the number, so "12x" is refused, and value stays untouched on failure.
bool parseNumber(const std::string& text, long long low, long long high, long long& value)
{
    // strtoll would skip leading blanks and accept a plus sign by itself, so both are turned away
    // first; a minus sign is left to the range check.
    if (text.empty() || text[0] == '+' || isspace(static_cast<unsigned char>(text[0])))
        return false;
    char* end = nullptr;
    // strtoll reports overflow through errno and does not clear it on success, so an older error
    // would make a good number fail.
    errno = 0;
    long long v = strtoll(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || v < low || v > high)
        return false;
    value = v;
    return true;
}

}   // namespace

// An empty piece between two separators is kept, but none is made after a final one: "a,,b" gives
// three pieces, "a," gives one and an empty text none.
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> pieces;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find(separator, pos);
        if (end == std::string::npos)
            end = text.size();
        pieces.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return pieces;
}

std::string stateFile()
{
    return qxPath(std::string(kPlatformDir) + "/sysinfo.state");
}

const std::vector<Key>& keys()
{
    static const std::vector<Key> all = {
        {"system-bios", KIND_TEXT, "system BIOS version"},
        {"scsi-bios", KIND_TEXT, "SCSI BIOS version"},
        {"video-bios", KIND_TEXT, "video BIOS version"},
        {"system-name", KIND_TEXT, "system name (else the SMBIOS product name)"},
        {"os-name", KIND_TEXT, "operating system name (else the kernel's)"},
        {"os-version", KIND_TEXT, "operating system version (else the kernel's release)"},
        {"keyboard", KIND_TEXT, "keyboard type"},
        {"spu", KIND_NUMBER, "server model code"},
        {"mouse", KIND_NUMBER, "mouse interface code (default 2, unknown)"},
        {"video", KIND_NUMBER, "video type code (default 2, unknown)"},
        {"boot-priority", KIND_NUMBER, "boot disk priority code"},
        {"power-on-password", KIND_SWITCH, "power-on password"},
        {"tarvane-mode", KIND_SWITCH, "Tarvane mode"},
        {"keyboard-lock-password", KIND_SWITCH, "keyboard lock password"},
        {"video-blank", KIND_SWITCH, "video blank mode"},
        {"write-to-floppy", KIND_SWITCH, "writing to floppy"},
        {"inactivity", KIND_SWITCH, "keyboard and mouse inactivity lock"},
        {"floppies", KIND_LIST, "floppy drive type codes, comma separated (else CMOS)"},
        {"serial-ports", KIND_LIST, "serial ports IO:IRQ, comma separated"},
        {"parallel-ports", KIND_LIST, "parallel ports IO:IRQ, comma separated"},
    };
    return all;
}

// The pointer leads into the static table of keys(), so it stays valid for the caller; an unknown
// name gives null.
const Key* findKey(const std::string& name)
{
    for (const Key& k : keys())
        if (name == k.name)
            return &k;
    return nullptr;
}

const std::vector<std::string>& failureKinds()
{
    static const std::vector<std::string> kinds = {"index", "dmi", "sdr20", "sdr21", "other"};
    return kinds;
}

const std::vector<std::string>& calls()
{
    static const std::vector<std::string> names = {
        "GetProcessorIndexTotal",
        "GetSlotIndexTotal",
        "GetSerialPortIndexTotal",
        "GetParallelPortIndexTotal",
        "GetMemoryDeviceIndexTotal",
        "GetFloppyDriveIndexTotal",
        "GetProcessorCurrentSpeed",
        "GetProcessorVersionInformation",
        "GetSlotType",
        "GetSerialPortBaseIOAddress",
        "GetSerialPortIRQ",
        "GetParallelPortBaseIOAddress",
        "GetParallelPortIRQ",
        "GetMemoryDeviceSize",
        "GetMemoryDeviceType",
        "GetMemoryDeviceSpeed",
        "GetFloppyDriveType",
        "GetSystemSPU",
        "GetMouseInterface",
        "GetVideoType",
        "GetBootDiskPriority",
        "IsPowerOnPasswordEnabled",
        "IsTarvaneModeEnabled",
        "IsKeyboardLockPasswordEnabled",
        "IsVideoBlankModeEnabled",
        "IsWriteToFloppyEnabled",
        "IsKeyboardMouseInactivityEnabled",
        "GetSystemBIOSVersion",
        "GetVideoBIOSVersion",
        "GetSCSIBIOSVersion",
        "GetSystemName",
        "GetOperatingSystemName",
        "GetOperatingSystemVersion",
        "GetKeyboardType",
        "GetDMIString",
    };
    return names;
}

bool validValue(const Key& key, const std::string& value)
{
    long long v = 0;
    switch (key.kind) {
    case KIND_TEXT:
        // A line break in a text would split its entry in the state file. The unsigned type lets
        // bytes from 0x80 up pass instead of turning them negative.
        for (unsigned char c : value)
            if (c < 0x20 || c == 0x7F)
                return false;
        return value.size() <= 255;
    case KIND_NUMBER:
        return parseNumber(value, INT_MIN, INT_MAX, v);
    case KIND_SWITCH:
        return value == "0" || value == "1";
    case KIND_LIST: {
        if (value.empty())
            return true;
        bool ports = key.name != std::string("floppies");
        for (const std::string& item : split(value, ',')) {
            if (!ports) {
                if (!parseNumber(item, 0, INT_MAX, v))
                    return false;
                continue;
            }
            // In "0x3f8:4" the colon is at 5, which gives port 1016 and IRQ 4. "1:2:3" leaves
            // "2:3" as the IRQ, and parseNumber() refuses that.
            size_t colon = item.find(':');
            if (colon == std::string::npos || !parseNumber(item.substr(0, colon), 0, 0xFFFF, v) ||
                !parseNumber(item.substr(colon + 1), 0, 255, v))
                return false;
        }
        // split() yields no piece after a final comma, so "1,2," gets through the loop and is
        // caught only here.
        return value.back() != ',';
    }
    }
    return false;
}

int load(State& state)
{
    state = State();
    std::string text;
    if (int err = qxsimstate::readState(stateFile(), text))
        return err;
    for (const std::string& line : split(text, '\n')) {
        // Only the first blank separates, so later ones belong to the value: a text with a leading
        // blank keeps it. A line without a blank is a key with an empty value.
        size_t blank = line.find(' ');
        std::string key = line.substr(0, blank);
        std::string value = blank == std::string::npos ? std::string() : line.substr(blank + 1);
        if (key == "fail") {
            size_t blank = value.find(' ');
            if (blank != std::string::npos && blank > 0 && blank + 1 < value.size())
                state.failures[value.substr(0, blank)] = value.substr(blank + 1);
            continue;
        }
        const Key* k = findKey(key);
        // A line this copy does not know, or one edited by hand into
        // nonsense, is not a value.
        if (k != nullptr && validValue(*k, value))
            state.values[key] = value;
    }
    return 0;
}

int store(const State& state)
{
    // On a fresh root the folder does not exist yet, and the rewrite below needs it.
    if (int err = qxsimstate::makeDirectories(qxPath(kPlatformDir)))
        return err;
    std::string out;
    for (const auto& v : state.values)
        out += v.first + " " + v.second + "\n";
    for (const auto& f : state.failures)
        out += "fail " + f.first + " " + f.second + "\n";
    int err = safeRewrite(stateFile(), out);
    // Called whether or not the rewrite succeeded; the caller still gets the rewrite's own error.
    forget();
    return err;
}

}   // namespace qxsysapisim
