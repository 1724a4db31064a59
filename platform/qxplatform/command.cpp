#include "command.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {
std::vector<PlatformCommand>& registry()
{
    static std::vector<PlatformCommand> commands;
    return commands;
}
}   // namespace

PlatformCommandRegistrar::PlatformCommandRegistrar(const PlatformCommand& command)
{
    std::vector<PlatformCommand>& commands = registry();
    commands.push_back(command);
    std::sort(commands.begin(), commands.end(),
              [](const PlatformCommand& a, const PlatformCommand& b) { return strcmp(a.name, b.name) < 0; });
}

const std::vector<PlatformCommand>& platformCommands()
{
    return registry();
}

int platformUsageError(const char* command, void (*usage)(FILE* out), const char* what)
{
    fprintf(stderr, "qxplatform %s: %s\n", command, what);
    usage(stderr);
    return QXPLATFORM_USAGE;
}

bool platformNumber(const char* text, int base, unsigned long max, unsigned long& out)
{
    if (*text == '\0' || *text == '-' || *text == '+' || *text == ' ')
        return false;
    char* end = nullptr;
    errno = 0;
    // out is written even when the answer is false, so callers must test the result first.
    out = strtoul(text, &end, base);
    return errno == 0 && *end == '\0' && out <= max;
}

bool platformAddress(const char* text, uint8_t& out)
{
    unsigned long v = 0;
    if (!platformNumber(text, 0, 0xFF, v))
        return false;
    out = static_cast<uint8_t>(v);
    return true;
}
