#include "command.h"

#include <algorithm>
#include <cstring>

namespace {
std::vector<PlatformCommand>& registry()
{
    static std::vector<PlatformCommand> commands;
    return commands;
}
}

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
