/*
 * Keeps the simulated IPMI controllers in one text file. load() turns the file into a State,
 * setFirmware() edits a controller's answer bytes in memory, and store() writes the whole State
 * back in the words load() reads. A change is therefore made by loading, modifying and storing
 * again.
 */
#include "qxipmsim.h"

#include "qxpaths.h"
#include "rootpath.h"
#include "safefile.h"
#include "simstate.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

// ipmi.state holds "fail create|none" and one line per controller:
// "controller ADDR VERSION throw|ok B0 ... B11" (numbers in hexadecimal).
// Lines that do not parse are ignored.

namespace {

bool hexByte(const std::string& word, uint8_t& out)
{
    // Four characters leave room for the "0x" prefix, as in "0x20"; strtoul with base 16 takes the
    // number with or without it.
    if (word.empty() || word.size() > 4)
        return false;
    char* end = nullptr;
    unsigned long v = strtoul(word.c_str(), &end, 16);
    // The range check is still needed after the length check: "1FF" is short enough but is 0x1FF.
    if (*end != '\0' || v > 0xFF)
        return false;
    out = static_cast<uint8_t>(v);
    return true;
}

}   // namespace

namespace qxipmsim {

std::string stateFile()
{
    return qxPath(kPlatformDir) + "/ipmi.state";
}

int load(State& state)
{
    state = State();
    return qxsimstate::readKeyedState(stateFile(), [&state](const std::string& key, std::istream& fields) {
        if (key == "fail") {
            std::string what;
            fields >> what;
            state.failCreate = what == "create";
        } else if (key == "controller") {
            std::string addr, version, mode;
            Controller c;
            uint8_t address = 0;
            if (!(fields >> addr >> version >> mode) || !hexByte(addr, address) || !hexByte(version, c.structVersion))
                return;
            c.throws = mode == "throw";
            bool ok = true;
            // All twelve bytes must parse. A short line drops the controller instead of mixing its
            // bytes with the default answer.
            for (uint8_t& b : c.answer) {
                std::string word;
                if (!(fields >> word) || !hexByte(word, b)) {
                    ok = false;
                    break;
                }
            }
            if (ok)
                state.controllers[address] = c;
        }
    });
}

int store(const State& state)
{
    if (int err = qxsimstate::makeDirectories(qxPath(kPlatformDir)))
        return err;
    std::string out = state.failCreate ? "fail create\n" : "fail none\n";
    for (const auto& entry : state.controllers) {
        char head[64];
        snprintf(head, sizeof head, "controller %02x %02x %s", entry.first, entry.second.structVersion,
                 entry.second.throws ? "throw" : "ok");
        out += head;
        for (uint8_t b : entry.second.answer) {
            char word[8];
            snprintf(word, sizeof word, " %02x", b);
            out += word;
        }
        out += "\n";
    }
    return safeRewrite(stateFile(), out);
}

void setFirmware(Controller& c, unsigned deviceRevision, unsigned major, unsigned minor)
{
    // Only the low four bits are the revision; the upper ones keep what the answer held.
    c.answer[2] = static_cast<uint8_t>((c.answer[2] & 0xF0) | (deviceRevision & 0x0F));
    c.answer[3] = static_cast<uint8_t>((c.answer[3] & 0x80) | (major & 0x7F));
    // One decimal digit per half byte: minor 15 becomes 0x15, minor 8 becomes 0x08.
    c.answer[4] = static_cast<uint8_t>(((minor / 10) % 10) << 4 | (minor % 10));
}

}   // namespace qxipmsim
