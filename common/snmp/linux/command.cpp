#include "command.h"

#include <strings.h>

namespace {
struct CommandWord {
    SNMP_COMMAND command;
    const char* text;
};
const CommandWord commandWords[] = {
    {SNMP_GET, "-g"},
    {SNMP_GETNEXT, "-n"},
    {SNMP_SET, "-s"},
};
}   // namespace

bool SnmpCommand::parse(const char* word)
{
    if (word == nullptr)
        return false;
    for (const CommandWord& w : commandWords) {
        if (strcasecmp(word, w.text) == 0) {
            cmd = w.command;
            return true;
        }
    }
    return false;
}
