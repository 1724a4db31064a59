// The PCI BIOS revision collector: finds the revision the kernel reported
// at boot in its messages ("/bin/dmesg") and stores it in the registry for
// the PCI agent.
#ifndef QX_PCICLT_H
#define QX_PCICLT_H

#include <string>

// The revision of the first line that holds the words "PCI: PCI BIOS
// revision" and one more; false when no line does.
bool findPCIRevision(const std::string& messages, std::string& revision);

// 0 when dmesg ran (and a found revision was stored); -1 when dmesg is
// missing or fails, or the revision could not be stored. Without a
// revision in the messages the stored one is kept.
int collectPCIVersion();

#endif
