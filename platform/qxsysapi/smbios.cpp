#include "smbios.h"

#include <cstring>

namespace qxsmbios {

namespace {

// The range includes the checksum byte itself, which is chosen so that the sum modulo 256 is zero:
// 0xF0 + 0x10 wraps to 0.
bool checksumOk(const uint8_t* p, size_t n)
{
    uint8_t sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum = static_cast<uint8_t>(sum + p[i]);
    return sum == 0;
}

uint16_t le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// The 15-byte "_DMI_" part: table length, address and count.
bool legacyEntry(const uint8_t* p, size_t room, EntryPoint& entry)
{
    // The room test must come first, as the comparison and the checksum read up to 15 bytes.
    if (room < 15 || memcmp(p, "_DMI_", 5) != 0 || !checksumOk(p, 15))
        return false;
    entry.tableLength = le16(p + 6);
    entry.tableAddress = le32(p + 8);
    entry.structureCount = le16(p + 12);
    // The version is packed in one byte, a digit in each half: 0x24 is 2.4.
    entry.major = static_cast<uint8_t>(p[14] >> 4);
    entry.minor = static_cast<uint8_t>(p[14] & 0x0F);
    return true;
}

bool entry32(const uint8_t* p, size_t room, EntryPoint& entry)
{
    if (room < 0x1F || memcmp(p, "_SM_", 4) != 0)
        return false;
    size_t length = p[5];
    // The length comes from the data itself, so it is held within room before the checksum reads
    // that far.
    if (length < 0x1F || length > room || !checksumOk(p, length))
        return false;
    if (!legacyEntry(p + 0x10, room - 0x10, entry))
        return false;
    // These replace the packed version that legacyEntry has just stored.
    entry.major = p[6];
    entry.minor = p[7];
    return true;
}

bool entry64(const uint8_t* p, size_t room, EntryPoint& entry)
{
    if (room < 0x18 || memcmp(p, "_SM3_", 5) != 0)
        return false;
    size_t length = p[6];
    if (length < 0x18 || length > room || !checksumOk(p, length))
        return false;
    entry.major = p[7];
    entry.minor = p[8];
    entry.tableLength = le32(p + 0x0C);
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    entry.tableAddress = static_cast<uint64_t>(le32(p + 0x10)) | static_cast<uint64_t>(le32(p + 0x14)) << 32;
    // This entry point has no count field; 0 makes parseTable run without a limit.
    entry.structureCount = 0;
    return true;
}

}   // namespace

bool findEntryPoint(const uint8_t* segment, size_t length, EntryPoint& entry)
{
    for (size_t off = 0; off + 16 <= length; off += 16) {
        EntryPoint e;
        if (entry32(segment + off, length - off, e) || legacyEntry(segment + off, length - off, e)) {
            entry = e;
            return true;
        }
    }
    // A second pass over the whole segment, so that a 32-bit entry point at a higher offset still
    // wins over a 64-bit one at a lower offset.
    for (size_t off = 0; off + 16 <= length; off += 16) {
        EntryPoint e;
        if (entry64(segment + off, length - off, e)) {
            entry = e;
            return true;
        }
    }
    return false;
}

unsigned Structure::wordAt(size_t offset) const
{
    return has(offset, 2) ? le16(&formatted[offset]) : 0;
}

uint32_t Structure::dwordAt(size_t offset) const
{
    return has(offset, 4) ? le32(&formatted[offset]) : 0;
}

std::string Structure::stringAt(size_t offset) const
{
    // An offset past the formatted area gives 0 here and so ends as an empty string too.
    unsigned number = byteAt(offset);
    if (number == 0 || number > strings.size())
        return std::string();
    return strings[number - 1];
}

std::vector<Structure> parseTable(const uint8_t* table, size_t length, uint32_t maxCount)
{
    std::vector<Structure> out;
    size_t pos = 0;
    uint32_t seen = 0;
    while ((maxCount == 0 || seen < maxCount) && pos + 4 <= length) {
        uint8_t type = table[pos];
        size_t formattedLength = table[pos + 1];
        // A length below 4 could not hold the header. The subtraction cannot wrap, because the
        // loop condition keeps pos + 4 within length.
        if (formattedLength < 4 || formattedLength > length - pos)
            break;
        // The string set: texts ending in NUL, closed by one more NUL (two
        // NULs when there is no string at all).
        size_t s = pos + formattedLength;
        std::vector<std::string> strings;
        bool closed = false;
        // Without this case the first NUL would be taken for one empty string.
        if (s + 1 < length && table[s] == 0 && table[s + 1] == 0) {
            s += 2;
            closed = true;
        } else {
            while (s < length) {
                const void* nul = memchr(table + s, 0, length - s);
                if (nul == nullptr)
                    break;
                size_t end = static_cast<const uint8_t*>(nul) - table;
                strings.emplace_back(reinterpret_cast<const char*>(table + s), end - s);
                s = end + 1;
                // A NUL right after a text's own NUL closes the set: "AB", NUL, "C", NUL, NUL
                // gives two strings.
                if (s < length && table[s] == 0) {
                    ++s;
                    closed = true;
                    break;
                }
            }
        }
        if (!closed)
            break;
        ++seen;
        if (type == 127)
            break;
        Structure st;
        st.type = type;
        st.handle = le16(table + pos + 2);
        st.formatted.assign(table + pos, table + pos + formattedLength);
        st.strings = std::move(strings);
        out.push_back(std::move(st));
        // s is now just past the closing NUL: an 8-byte structure without strings at 0 puts the
        // next one at 10.
        pos = s;
    }
    return out;
}

}   // namespace qxsmbios
