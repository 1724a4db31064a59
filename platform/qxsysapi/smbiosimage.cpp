#include "smbiosimage.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <vector>

namespace qxsmbiosimage {

namespace {

const size_t kImageSize = 0x100000;

// One structure being built: the formatted area and its strings.
class Builder {
public:
    Builder(uint8_t type, size_t length, uint16_t handle) : area(length, 0)
    {
        area[0] = type;
        area[1] = static_cast<uint8_t>(length);
        area[2] = static_cast<uint8_t>(handle);
        area[3] = static_cast<uint8_t>(handle >> 8);
    }
    void byte(size_t at, unsigned v) { area[at] = static_cast<uint8_t>(v); }
    void word(size_t at, unsigned v)
    {
        area[at] = static_cast<uint8_t>(v);
        area[at + 1] = static_cast<uint8_t>(v >> 8);
    }
    void dword(size_t at, uint32_t v)
    {
        word(at, v & 0xFFFF);
        word(at + 2, v >> 16);
    }
    void text(size_t at, const std::string& s)
    {
        if (s.empty())
            return;
        strings.push_back(s);
        area[at] = static_cast<uint8_t>(strings.size());
    }
    std::string bytes() const
    {
        std::string out(area.begin(), area.end());
        for (const std::string& s : strings)
            out += s + '\0';
        if (strings.empty())
            out += '\0';
        out += '\0';
        return out;
    }

private:
    std::vector<uint8_t> area;
    std::vector<std::string> strings;
};

// Returns false when a field has no '=', its key is empty or holds a space, or a quote is left
// open. A key given twice keeps its last value, and a blank line succeeds with an empty kind.
bool splitFields(const std::string& line, std::string& kind, std::map<std::string, std::string>& fields)
{
    size_t i = 0;
    auto skip = [&] {
        while (i < line.size() && isspace(static_cast<unsigned char>(line[i])))
            ++i;
    };
    skip();
    while (i < line.size() && !isspace(static_cast<unsigned char>(line[i])))
        kind += line[i++];
    for (;;) {
        skip();
        if (i >= line.size())
            return true;
        // The search runs on over blanks, so a stray word is joined to the next key: "foo bar=1"
        // yields the key "foo bar", which the space test refuses.
        size_t eq = line.find('=', i);
        if (eq == std::string::npos)
            return false;
        std::string key = line.substr(i, eq - i);
        if (key.empty() || key.find(' ') != std::string::npos)
            return false;
        i = eq + 1;
        std::string value;
        if (i < line.size() && line[i] == '"') {
            // There is no escape character: the next quote ends the value.
            size_t close = line.find('"', i + 1);
            if (close == std::string::npos)
                return false;
            value = line.substr(i + 1, close - i - 1);
            i = close + 1;
        } else {
            while (i < line.size() && !isspace(static_cast<unsigned char>(line[i])))
                value += line[i++];
        }
        fields[key] = value;
    }
}

// A field left out counts as 0 and succeeds, whatever low is. Base 0 lets values be written as 16,
// 0x10 or 020. On failure out is left alone and error names the key.
bool number(const std::map<std::string, std::string>& f, const char* key, long low, long high, long& out,
            std::string& error)
{
    auto it = f.find(key);
    if (it == f.end()) {
        out = 0;
        return true;
    }
    char* end = nullptr;
    long v = strtol(it->second.c_str(), &end, 0);
    // The empty text needs its own test, since strtol reads it as 0 and stops at its end. A number
    // too large for long comes back as the largest long and fails the range test.
    if (it->second.empty() || *end != '\0' || v < low || v > high) {
        error = std::string("bad number for ") + key;
        return false;
    }
    out = v;
    return true;
}

std::string text(const std::map<std::string, std::string>& f, const char* key)
{
    auto it = f.find(key);
    return it == f.end() ? std::string() : it->second;
}

// Names are tried first, then a plain number, so for a slot "pci" and "0x06" give the same code. A
// missing type matches no name and falls through to 0.
bool code(const std::map<std::string, std::string>& f, const std::map<std::string, unsigned>& names, long& out,
          std::string& error)
{
    std::string t = text(f, "type");
    auto n = names.find(t);
    if (n != names.end()) {
        out = n->second;
        return true;
    }
    return number(f, "type", 0, 255, out, error);
}

// Gives the byte that brings the sum to zero: a sum of 0xF3 gives 0x0D. The position that will
// receive it must still hold 0 if it lies in the range.
uint8_t checksum(const std::string& s, size_t from, size_t n)
{
    uint8_t sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(s[from + i]));
    return static_cast<uint8_t>(-sum);
}

// Writes the low byte first and keeps only the low 16 bits: 0x12345 is stored as 45 23.
void put16(std::string& s, size_t at, uint32_t v)
{
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string& s, size_t at, uint32_t v)
{
    put16(s, at, v & 0xFFFF);
    put16(s, at + 2, v >> 16);
}

}   // namespace

namespace {

typedef std::map<std::string, std::string> Fields;

// One structure of the description: the fields of its line in, its bytes
// out, or false with why.
typedef bool (*StructureWriter)(const Fields& f, uint16_t handle, std::string& bytes, std::string& why);

bool biosStructure(const Fields& f, uint16_t handle, std::string& bytes, std::string&)
{
    Builder s(0, 0x12, handle);
    s.text(4, text(f, "vendor"));
    s.text(5, text(f, "version"));
    s.word(6, 0xE800);
    s.text(8, text(f, "date"));
    s.byte(9, 0x0F);      // 1 MiB ROM
    s.byte(0x0A, 0x08);   // characteristics: not supported bits clear, PCI
    bytes = s.bytes();
    return true;
}

bool systemStructure(const Fields& f, uint16_t handle, std::string& bytes, std::string&)
{
    Builder s(1, 0x08, handle);
    s.text(4, text(f, "manufacturer"));
    s.text(5, text(f, "product"));
    s.text(6, text(f, "version"));
    s.text(7, text(f, "serial"));
    bytes = s.bytes();
    return true;
}

bool processorStructure(const Fields& f, uint16_t handle, std::string& bytes, std::string& why)
{
    long speed = 0, max = 0, populated = 0;
    if (!number(f, "speed", 0, 0xFFFF, speed, why) || !number(f, "max", 0, 0xFFFF, max, why) ||
        !number(f, "populated", 0, 1, populated, why))
        return false;
    Builder s(4, 0x1A, handle);
    s.text(4, text(f, "socket"));
    s.byte(5, 3);   // central processor
    s.byte(6, 2);   // family unknown
    s.text(0x10, text(f, "version"));
    s.word(0x14, static_cast<unsigned>(max != 0 ? max : speed));
    s.word(0x16, static_cast<unsigned>(speed));
    s.byte(0x18, f.count("populated") != 0 && populated == 0 ? 0x00 : 0x41);
    bytes = s.bytes();
    return true;
}

bool moduleStructure(const Fields& f, uint16_t handle, std::string& bytes, std::string& why)
{
    long size = 0, speed = 0;
    if (!number(f, "size", 0, 1L << 30, size, why) || !number(f, "speed", 0, 255, speed, why))
        return false;
    unsigned code = 0x7F;   // not installed
    for (unsigned n = 0; n <= 30 && size != 0; ++n)
        if ((1L << n) == size)
            code = n;
    if (size != 0 && code == 0x7F) {
        why = "module size is a power of two in MiB";
        return false;
    }
    Builder s(6, 0x0C, handle);
    s.text(4, text(f, "socket"));
    s.byte(5, 0xFF);
    s.byte(6, static_cast<unsigned>(speed));
    s.word(7, 0x0100);   // DIMM
    s.byte(9, code);
    s.byte(0x0A, code);
    bytes = s.bytes();
    return true;
}

bool memoryStructure(const Fields& f, uint16_t handle, std::string& bytes, std::string& why)
{
    long size = 0, type = 0, speed = 0, kib = 0;
    if (!number(f, "size", 0, 0x7FFFFFFF, size, why) || !number(f, "type", 0, 255, type, why) ||
        !number(f, "speed", 0, 0x7FFFFFFF, speed, why) || !number(f, "kib", 0, 0x7FFF, kib, why))
        return false;
    // Sizes and speeds a word cannot hold go where SMBIOS 2.7 and 3.3 put
    // them: the word says "see the extended field".
    bool wide = size >= 0x7FFF || speed >= 0xFFFF;
    Builder s(17, wide ? 0x5C : 0x1B, handle);
    s.word(4, 0xFFFE);
    s.word(6, 0xFFFE);
    s.word(8, 64);
    s.word(0x0A, 64);
    if (kib != 0) {
        s.word(0x0C, 0x8000u | static_cast<unsigned>(kib));   // granularity bit: KiB
    } else if (size >= 0x7FFF) {
        s.word(0x0C, 0x7FFF);
        s.dword(0x1C, static_cast<uint32_t>(size));
    } else {
        s.word(0x0C, static_cast<unsigned>(size));
    }
    s.byte(0x0E, 9);   // DIMM
    s.text(0x10, text(f, "locator"));
    s.text(0x11, text(f, "bank"));
    s.byte(0x12, static_cast<unsigned>(type));
    if (speed >= 0xFFFF) {
        s.word(0x15, 0xFFFF);
        s.dword(0x54, static_cast<uint32_t>(speed));
    } else {
        s.word(0x15, static_cast<unsigned>(speed));
    }
    bytes = s.bytes();
    return true;
}

bool portStructure(const Fields& f, uint16_t handle, std::string& bytes, std::string& why)
{
    long type = 0;
    if (!code(f, {{"serial", 0x09}, {"parallel", 0x05}}, type, why))
        return false;
    Builder s(8, 0x09, handle);
    s.text(4, text(f, "name"));
    s.text(6, text(f, "name"));
    s.byte(8, static_cast<unsigned>(type));
    bytes = s.bytes();
    return true;
}

bool slotStructure(const Fields& f, uint16_t handle, std::string& bytes, std::string& why)
{
    long type = 0;
    if (!code(f, {{"isa", 0x03}, {"eisa", 0x05}, {"pci", 0x06}, {"agp", 0x0F}, {"pcie", 0xA5}}, type, why))
        return false;
    Builder s(9, 0x0D, handle);
    s.text(4, text(f, "name"));
    s.byte(5, static_cast<unsigned>(type));
    s.byte(6, 5);   // 32 bit
    s.byte(7, 3);   // available
    s.word(9, handle);
    bytes = s.bytes();
    return true;
}

const std::map<std::string, StructureWriter> kStructureWriters = {
    {"bios", biosStructure},     {"system", systemStructure}, {"processor", processorStructure},
    {"module", moduleStructure}, {"memory", memoryStructure}, {"port", portStructure},
    {"slot", slotStructure},
};

}   // namespace

bool tableFromDescription(const std::string& description, std::string& table, uint32_t& count, std::string& error)
{
    table.clear();
    count = 0;
    std::istringstream in(description);
    std::string line;
    int lineNumber = 0;
    uint16_t handle = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        std::string kind;
        Fields f;
        if (!splitFields(line, kind, f)) {
            error = where + "fields are KEY=VALUE";
            return false;
        }
        if (kind.empty())
            continue;
        auto writer = kStructureWriters.find(kind);
        if (writer == kStructureWriters.end()) {
            error = where + "unknown structure \"" + kind + "\"";
            return false;
        }
        std::string bytes, why;
        if (!writer->second(f, handle, bytes, why)) {
            error = where + why;
            return false;
        }
        table += bytes;
        ++count;
        ++handle;
    }
    table += Builder(127, 4, handle).bytes();
    ++count;
    return true;
}

std::string image(const std::string& table, uint32_t count, const Layout& layout)
{
    uint32_t length = layout.length >= 0 ? static_cast<uint32_t>(layout.length) : static_cast<uint32_t>(table.size());
    uint32_t claimed = layout.count >= 0 ? static_cast<uint32_t>(layout.count) : count;
    size_t entrySize = layout.entry == ENTRY_32 ? 0x1F : layout.entry == ENTRY_64 ? 0x18 : 0x0F;
    if (layout.entryAddress < 0xF0000 || layout.entryAddress % 16 != 0 ||
        layout.entryAddress + entrySize > kImageSize || table.size() > kImageSize ||
        layout.tableAddress > kImageSize - table.size())
        return std::string();
    bool apart = layout.tableAddress + table.size() <= layout.entryAddress ||
                 layout.entryAddress + entrySize <= layout.tableAddress;
    if (!apart)
        return std::string();
    std::string mem(kImageSize, '\0');
    memcpy(&mem[layout.tableAddress], table.data(), table.size());
    size_t e = layout.entryAddress;
    uint64_t address = layout.address >= 0 ? static_cast<uint64_t>(layout.address) : layout.tableAddress;
    auto legacy = [&](size_t at) {
        memcpy(&mem[at], "_DMI_", 5);
        put16(mem, at + 6, length);
        put32(mem, at + 8, static_cast<uint32_t>(address));
        put16(mem, at + 12, claimed);
        mem[at + 14] = 0x24;   // version 2.4
        mem[at + 5] = static_cast<char>(checksum(mem, at, 15));
    };
    if (layout.entry == ENTRY_32) {
        memcpy(&mem[e], "_SM_", 4);
        mem[e + 5] = 0x1F;
        mem[e + 6] = 2;
        mem[e + 7] = 4;
        put16(mem, e + 8, 0x100);
        legacy(e + 0x10);
        mem[e + 4] = static_cast<char>(checksum(mem, e, 0x1F));
    } else if (layout.entry == ENTRY_64) {
        memcpy(&mem[e], "_SM3_", 5);
        mem[e + 6] = 0x18;
        mem[e + 7] = 3;
        mem[e + 8] = 0;
        mem[e + 0x0A] = 1;
        put32(mem, e + 0x0C, length);
        put32(mem, e + 0x10, static_cast<uint32_t>(address));
        put32(mem, e + 0x14, static_cast<uint32_t>(address >> 32));
        mem[e + 5] = static_cast<char>(checksum(mem, e, 0x18));
    } else {
        legacy(e);
    }
    return mem;
}

}   // namespace qxsmbiosimage
