// SMBIOS as the BIOS lays it out: the entry point in the 64 KiB of segment
// 0xF000 and the structure table it points to. Everything here reads only
// the bytes it is given.
#ifndef QX_SMBIOS_H
#define QX_SMBIOS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qxsmbios {

struct EntryPoint {
    uint64_t tableAddress = 0;
    uint32_t tableLength = 0;      // bytes (for a 64-bit entry point: the most)
    uint32_t structureCount = 0;   // 0: not given, the table ends at type 127 or its end
    uint8_t major = 0, minor = 0;
};

// Looks for "_SM_" (with its "_DMI_" part), "_SM3_" or a lone "_DMI_" on
// the 16-byte boundaries of the segment, each with a correct checksum; a
// 32-bit entry point comes before a 64-bit one. False when there is none.
bool findEntryPoint(const uint8_t* segment, size_t length, EntryPoint& entry);

struct Structure {
    uint8_t type = 0;
    uint16_t handle = 0;
    std::vector<uint8_t> formatted;     // header included: offsets as in the standard
    std::vector<std::string> strings;   // string 1 is strings[0]

    // Fields of the formatted area; a field past its end reads as absent.
    bool has(size_t offset, size_t width) const { return offset + width <= formatted.size(); }
    unsigned byteAt(size_t offset) const { return has(offset, 1) ? formatted[offset] : 0; }
    unsigned wordAt(size_t offset) const;
    uint32_t dwordAt(size_t offset) const;
    // The string whose number is the byte at offset; empty for 0 or a
    // number past the structure's strings.
    std::string stringAt(size_t offset) const;
};

// Walks the table: at most maxCount structures (0: no limit), up to the
// end-of-table structure (type 127, not kept) or the last whole structure.
// A structure whose formatted area or strings run past the table ends the
// walk without being kept.
std::vector<Structure> parseTable(const uint8_t* table, size_t length, uint32_t maxCount);

}   // namespace qxsmbios

#endif
