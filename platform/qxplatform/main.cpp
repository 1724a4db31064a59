// qxplatform: shows and changes the state of the simulated platform, for
// tests and for the demo. Every path it touches lies below $QX_ROOT.
#include "command.h"

#include "log.h"

#include <cstdio>
#include <cstring>

namespace {

// The libraries log why a call failed; a person at the terminal wants to
// see that, not only the failure.
void terminalSink(int priority, const char* text)
{
    if ((priority & LOG_PRIMASK) <= LOG_WARNING)
        fprintf(stderr, "qxplatform: %s\n", text);
}

void listCommands(FILE* out)
{
    fprintf(out, "usage: qxplatform COMMAND ARGUMENTS...\n       qxplatform help [COMMAND]\ncommands:\n");
    for (const PlatformCommand& c : platformCommands())
        fprintf(out, "  %-10s %s\n", c.name, c.summary);
}

const PlatformCommand* findCommand(const char* name)
{
    for (const PlatformCommand& c : platformCommands())
        if (strcmp(c.name, name) == 0)
            return &c;
    return nullptr;
}

}   // namespace

int main(int argc, char** argv)
{
    setLogSink(terminalSink);
    if (argc < 2) {
        listCommands(stderr);
        return QXPLATFORM_USAGE;
    }
    if (strcmp(argv[1], "help") == 0 || strcmp(argv[1], "--help") == 0) {
        const PlatformCommand* c = argc > 2 ? findCommand(argv[2]) : nullptr;
        if (c != nullptr)
            c->usage(stdout);
        else
            listCommands(stdout);
        return QXPLATFORM_OK;
    }
    const PlatformCommand* c = findCommand(argv[1]);
    if (c == nullptr) {
        fprintf(stderr, "qxplatform: unknown command \"%s\"\n", argv[1]);
        listCommands(stderr);
        return QXPLATFORM_USAGE;
    }
    return c->run(argc - 1, argv + 1);
}
