// Subcommands of qxplatform, one per simulated piece of hardware. A
// subcommand lives in a file cmd_<name>.cpp of this folder and registers
// itself with QXPLATFORM_COMMAND; the libraries it needs go into
// QXPLATFORM_LIBS in cmd_<name>.cmake beside it.
#ifndef QX_QXPLATFORM_COMMAND_H
#define QX_QXPLATFORM_COMMAND_H

#include <cstdint>
#include <cstdio>
#include <vector>

// Exit statuses of the tool.
enum { QXPLATFORM_OK = 0, QXPLATFORM_FAILED = 1, QXPLATFORM_USAGE = 2 };

struct PlatformCommand {
    const char* name;                    // first word after "qxplatform"
    const char* summary;                 // one line for the command list
    int (*run)(int argc, char** argv);   // argv[0] is the subcommand's name
    void (*usage)(FILE* out);            // its verbs and arguments
};

// Registered commands, sorted by name.
const std::vector<PlatformCommand>& platformCommands();

class PlatformCommandRegistrar {
public:
    explicit PlatformCommandRegistrar(const PlatformCommand& command);
};

// Says "qxplatform COMMAND: WHAT" and the subcommand's usage on stderr, so
// that every subcommand refuses a bad call in the same words and status.
int platformUsageError(const char* command, void (*usage)(FILE* out), const char* what);

// A whole number in 0..max in the given base (0: decimal or 0x
// hexadecimal), nothing else: no sign and no leading blank, which strtoul
// would let through.
bool platformNumber(const char* text, int base, unsigned long max, unsigned long& out);

// An IPMB address of a controller (0x20, 32, ...).
bool platformAddress(const char* text, uint8_t& out);

#define QXPLATFORM_COMMAND(ident, name, summary, run, usage)                                                           \
    static PlatformCommandRegistrar ident##Registrar(PlatformCommand{name, summary, run, usage})

#endif
