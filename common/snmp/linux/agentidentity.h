// The agent date of the PCI and DIMM agents: when their program file was
// last changed.
#ifndef QX_AGENTDATE_H
#define QX_AGENTDATE_H

#include <string>

// The file's modification time in local time as 6 bytes: years since 1900,
// month 1 to 12, day, hour, minute, second. False when the file cannot be
// opened or examined.
bool programDate(const std::string& path, unsigned char date[6]);

#endif
