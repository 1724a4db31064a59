// The agent table's answers that several agents give alike: the version
// text out of the registry and the date of the program file.
#ifndef QX_AGENTIDENTITY_H
#define QX_AGENTIDENTITY_H

#include "value.h"

#include <string>

// The file's modification time in local time as 6 bytes: years since 1900,
// month 1 to 12, day, hour, minute, second. False when the file cannot be
// opened or examined.
bool programDate(const std::string& path, unsigned char date[6]);

// The program date as an octet string of length bytes (6, or 7 for an agent
// whose table carries a trailing zero); no answer without a date.
bool setProgramDate(SnmpValue* value, const std::string& path, unsigned length = 6);

// The registry text at key, cut to size - 1 characters (the agent's field
// width); an empty text when the registry has no such value.
bool setRegistryText(SnmpValue* value, const char* key, unsigned size);

#endif
