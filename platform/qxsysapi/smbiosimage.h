// Images of the BIOS segments holding an SMBIOS table, written from a
// readable description: for qxplatform smbios, the tests and the demo.
//
// A description has one structure a line ('#' starts a comment), a word
// naming its kind and then KEY=VALUE fields (a value with blanks in double
// quotes); fields left out are 0 or empty:
//   bios       vendor= version= date=
//   system     manufacturer= product= version= serial=
//   processor  socket= version= speed=MHz [max=MHz] [populated=0|1]
//   module     socket= size=MiB speed=ns            (memory module, type 6)
//   memory     locator= bank= size=MiB type=CODE speed=MHz   (memory device, type 17)
//   port       name= type=serial|parallel|CODE
//   slot       name= type=isa|eisa|pci|agp|pcie|CODE
#ifndef QX_SMBIOSIMAGE_H
#define QX_SMBIOSIMAGE_H

#include <cstdint>
#include <string>

namespace qxsmbiosimage {

// The structure table (ending with the end-of-table structure) and the
// number of structures in it; false with a message naming the line.
bool tableFromDescription(const std::string& description, std::string& table, uint32_t& count, std::string& error);

enum EntryKind { ENTRY_32, ENTRY_64, ENTRY_LEGACY };

struct Layout {
    EntryKind entry = ENTRY_32;
    uint32_t tableAddress = 0xE0000;   // physical address of the table
    uint32_t entryAddress = 0xF0100;   // in segment 0xF000, on a 16-byte boundary
    int64_t count = -1;                // structure count to claim; -1: the true one
    int64_t length = -1;               // table length to claim; -1: the true one
    int64_t address = -1;              // table address to claim; -1: tableAddress
};

// The first MiB of physical memory with the entry point and the table laid
// out as given; empty when they do not fit or overlap.
std::string image(const std::string& table, uint32_t count, const Layout& layout);

}   // namespace qxsmbiosimage

#endif
