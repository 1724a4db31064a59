// The SMBIOS reader over arbitrary bytes: the entry point search over a
// segment and the structure walk over a table, each in a buffer exactly as
// long as the input, so that any read past it is caught.
#include "smbios.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    qxsmbios::EntryPoint entry;
    qxsmbios::findEntryPoint(bytes.data(), bytes.size(), entry);
    uint32_t count = size > 0 ? bytes[0] : 0;
    std::vector<qxsmbios::Structure> table = qxsmbios::parseTable(bytes.data(), bytes.size(), count);
    size_t length = 0;
    for (const qxsmbios::Structure& s : table) {
        for (size_t offset = 0; offset < 0x40; ++offset)
            length += s.stringAt(offset).size() + s.wordAt(offset) + s.dwordAt(offset);
    }
    return length == 0x7fffffff ? 1 : 0;
}
