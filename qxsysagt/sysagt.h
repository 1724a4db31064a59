// The system agent: server model, BIOS versions, slots, processors, ports,
// memory, floppy drives and BIOS security settings, read-only, every value
// from the system information library at the moment of the request.
#ifndef QX_SYSAGT_H
#define QX_SYSAGT_H

#include "agent.h"

#include <cstdint>

bool loadObjects(const AgentRequest& request);
// The library's exceptions: logged, and the request ends with status 1.
int sysagtCatch();

// Processor texts as the library reports them and their MIB codes; 255
// for a text that no row has exactly.
uint32_t cpuModelCode(const char* text);
// The MIB texts of the library's mouse interface and video type codes; an
// empty text for a code no row has.
const char* mouseTypeText(int code);
const char* videoTypeText(int code);
// Slots whose type has a bit of mask set (2 ISA, 4 EISA, 0x10 PCI).
int GetNumberOfXSlots(int mask);
// 1 serial, 2 parallel, for port n counted from 1.
int GetPortType(int n);

#endif
