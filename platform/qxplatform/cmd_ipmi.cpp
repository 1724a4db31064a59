// qxplatform ipmi: the management controllers behind the IPMI library and
// their Get Device ID answers.
#include "command.h"

#include "qxipmsim.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

void ipmiUsage(FILE* out)
{
    fprintf(out, "usage: qxplatform ipmi show\n"
                 "       qxplatform ipmi firmware ADDR DEVICE-REV MAJOR.MINOR\n"
                 "       qxplatform ipmi answer ADDR STRUCT-VERSION BYTE...\n"
                 "       qxplatform ipmi remove ADDR\n"
                 "       qxplatform ipmi throw ADDR on|off\n"
                 "       qxplatform ipmi fail none|create\n"
                 "ADDR is the controller's IPMB address (0x20, 32, ...). firmware puts a\n"
                 "  controller there (if none) and sets the device revision (0..15) and\n"
                 "  firmware revision (major 0..127, minor 0..99) of its answer.\n"
                 "answer sets the library's structure version of the answer and up to\n"
                 "  12 bytes of it in hexadecimal, from the completion code on.\n"
                 "remove takes the controller off the bus: its requests get no response.\n"
                 "throw makes the controller's requests throw; fail create makes\n"
                 "  CreateIPMController return null.\n");
}

int usageError(const char* what)
{
    return platformUsageError("ipmi", ipmiUsage, what);
}

int ipmiShow(const qxipmsim::State& s)
{
    printf("create: %s\n", s.failCreate ? "fails" : "works");
    if (s.controllers.empty())
        printf("no controllers\n");
    for (const auto& entry : s.controllers) {
        const qxipmsim::Controller& c = entry.second;
        printf("controller 0x%02X: structure version %u, device revision %u, firmware %u.%x%x%s, answer", entry.first,
               c.structVersion, c.answer[2] & 0x0F, c.answer[3] & 0x7F, c.answer[4] >> 4, c.answer[4] & 0x0F,
               c.throws ? ", throws" : "");
        for (uint8_t b : c.answer)
            printf(" %02x", b);
        printf("\n");
    }
    return QXPLATFORM_OK;
}

int runIpmi(int argc, char** argv)
{
    if (argc < 2)
        return usageError("missing verb");
    const char* verb = argv[1];
    qxipmsim::State s;
    // The load comes before the verb is looked at, so an unreadable state file is reported ahead
    // of a wrong verb.
    int err = qxipmsim::load(s);
    if (err != 0) {
        fprintf(stderr, "qxplatform ipmi: cannot read %s: %s\n", qxipmsim::stateFile().c_str(), strerror(err));
        return QXPLATFORM_FAILED;
    }
    uint8_t addr = 0;
    if (strcmp(verb, "show") == 0) {
        if (argc != 2)
            return usageError("show takes no arguments");
        return ipmiShow(s);
    } else if (strcmp(verb, "firmware") == 0) {
        unsigned long rev = 0, major = 0, minor = 0;
        if (argc != 5 || !platformAddress(argv[2], addr) || !platformNumber(argv[3], 10, 15, rev))
            return usageError("firmware takes ADDR DEVICE-REV(0..15) MAJOR.MINOR");
        std::string version = argv[4];
        size_t dot = version.find('.');
        // A missing dot stops the test first, before npos could enter the arithmetic. The minor
        // part must have exactly two characters: "2.15" has its dot at 1 and length 4, and 4 - 1 -
        // 1 is 2. "2.5" is refused; minor revision 5 is written "2.05".
        if (dot == std::string::npos || !platformNumber(version.substr(0, dot).c_str(), 10, 127, major) ||
            version.size() - dot - 1 != 2 || !platformNumber(version.substr(dot + 1).c_str(), 10, 99, minor))
            return usageError("firmware: MAJOR.MINOR is 0..127 and two digits (2.15)");
        // Indexing creates the controller when the address is new, so firmware needs no separate
        // step to add one.
        qxipmsim::setFirmware(s.controllers[addr], static_cast<unsigned>(rev), static_cast<unsigned>(major),
                              static_cast<unsigned>(minor));
    } else if (strcmp(verb, "answer") == 0) {
        unsigned long version = 0;
        // The limit of 12 bytes also bounds the index below: the last possible argument is 15,
        // which goes to answer[11].
        if (argc < 4 || argc > 4 + 12 || !platformAddress(argv[2], addr) || !platformNumber(argv[3], 10, 255, version))
            return usageError("answer takes ADDR STRUCT-VERSION and at most 12 bytes");
        // A new address gets its entry here, before the bytes are checked. If one of them is bad,
        // the return skips the store and the stored state does not change.
        qxipmsim::Controller& c = s.controllers[addr];
        c.structVersion = static_cast<uint8_t>(version);
        // Bytes are written from index 0 on, and those not given keep their earlier values.
        // "answer 0x20 1 c0" therefore changes the structure version and answer[0] but leaves
        // answer[1] and the rest alone.
        for (int i = 4; i < argc; ++i) {
            unsigned long b = 0;
            if (!platformNumber(argv[i], 16, 0xFF, b))
                return usageError("answer: bytes are hexadecimal 00..ff");
            c.answer[i - 4] = static_cast<uint8_t>(b);
        }
    } else if (strcmp(verb, "remove") == 0) {
        if (argc != 3 || !platformAddress(argv[2], addr))
            return usageError("remove takes ADDR");
        // Erasing an address that has no controller changes nothing and still ends as success.
        s.controllers.erase(addr);
    } else if (strcmp(verb, "throw") == 0) {
        if (argc != 4 || !platformAddress(argv[2], addr) || (strcmp(argv[3], "on") != 0 && strcmp(argv[3], "off") != 0))
            return usageError("throw takes ADDR on|off");
        // A lookup with find is used because indexing would add a controller at a mistyped
        // address.
        auto found = s.controllers.find(addr);
        if (found == s.controllers.end())
            return usageError("throw: no controller at that address");
        found->second.throws = strcmp(argv[3], "on") == 0;
    } else if (strcmp(verb, "fail") == 0) {
        if (argc != 3 || (strcmp(argv[2], "none") != 0 && strcmp(argv[2], "create") != 0))
            return usageError("fail takes none or create");
        // This switch belongs to the whole state, not to one controller, so the verb takes no
        // address.
        s.failCreate = strcmp(argv[2], "create") == 0;
    } else {
        return usageError("unknown verb");
    }
    err = qxipmsim::store(s);
    if (err != 0) {
        fprintf(stderr, "qxplatform ipmi: cannot write %s: %s\n", qxipmsim::stateFile().c_str(), strerror(err));
        return QXPLATFORM_FAILED;
    }
    printf("controller state written\n");
    return QXPLATFORM_OK;
}

}   // namespace

QXPLATFORM_COMMAND(ipmi, "ipmi", "IPMI controllers: show, firmware, answer, remove, throw, fail", runIpmi, ipmiUsage);
