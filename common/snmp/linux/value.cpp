/*
 * Holds one typed SNMP value and converts it between text, numbers and bytes. The type comes
 * first, from the constructor or parseType, because it decides how parseValue reads its text and
 * which storage the readers use: the union for numbers, data for identifiers and strings. The
 * setValue overloads don't look at the type, so the caller must pick the one that fits it.
 * asString renders into the member str, so the pointer it returns lasts only until the next call
 * or the end of the object.
 */
#include "value.h"

#include "oid.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

namespace {

// Indexed by SNMP_TYPE, so the order must follow the enum: SNMP_GAUGE is 3 and typeWords[3] is
// "gauge".
const char* const typeWords[] = {
    "*UNDEFINED*", "counter", "integer", "gauge", "ipaddress", "objectid", "string", "octet", "timeticks",
};

long long parseDecimal(const char* text)
{
    return strtoll(text, nullptr, 10);   // clamps at its own limits
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// snmpd passes an octet string as blank-separated hex pairs ("c3 a9 0a").
// Anything that is not such a list is kept as typed.
bool decodeHexPairs(const char* text, std::string& out)
{
    // Collected apart and swapped in only on success, so a failed decode leaves out unchanged.
    std::string bytes;
    const char* p = text;
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == '\n')
            ++p;
        if (*p == '\0')
            break;
        int hi = hexDigit(p[0]);
        // A lone last digit pairs with the terminating NUL, which is no hex digit, so the text is
        // rejected.
        int lo = hi < 0 ? -1 : hexDigit(p[1]);
        if (lo < 0)
            return false;
        // A pair must end at a blank or the end of the text, so "c3a9" is no list.
        if (p[2] != '\0' && p[2] != ' ' && p[2] != '\t' && p[2] != '\n')
            return false;
        // "c3" becomes 12 * 16 + 3 = 195.
        bytes.push_back(static_cast<char>(hi * 16 + lo));
        p += 2;
    }
    out.swap(bytes);
    return true;
}

}   // namespace

const char* snmpTypeWord(SNMP_TYPE type)
{
    if (type < SNMP_TYPE_UNDEF || type > SNMP_TIMETICKS)
        return typeWords[0];
    return typeWords[type];
}

SnmpValue::SnmpValue(SNMP_ACCESS access, SNMP_TYPE type)
{
    value.access = access;
    value.type = type;
    value.value.counter = 0;
}

bool SnmpValue::parseType(const char* word)
{
    if (word == nullptr)
        return false;
    // Starts past the undefined type, so its placeholder word can't be parsed as a type.
    for (int t = SNMP_COUNTER; t <= SNMP_TIMETICKS; ++t) {
        if (strcasecmp(word, typeWords[t]) == 0) {
            value.type = static_cast<SNMP_TYPE>(t);
            // Old contents go with the old type; otherwise they would be read as the new one.
            data.clear();
            value.value.counter = 0;
            return true;
        }
    }
    return false;
}

bool SnmpValue::parseValue(const char* text)
{
    if (text == nullptr)
        text = "";
    switch (value.type) {
    case SNMP_OBJID:
    case SNMP_STRING:
        data = text;
        break;
    case SNMP_OCTET_STRING:
        if (!decodeHexPairs(text, data))
            data = text;
        break;
    case SNMP_INTEGER: {
        long long v = parseDecimal(text);
        if (v > INT_MAX)
            v = INT_MAX;
        if (v < INT_MIN)
            v = INT_MIN;
        // Clamped first, because the cast alone would keep just the low 32 bits of a larger
        // number.
        value.value.integer = static_cast<int32_t>(v);
        break;
    }
    case SNMP_COUNTER:
    case SNMP_GAUGE:
    case SNMP_TIMETICKS: {
        // snmpd prints unsigned values above 2^31 as negative numbers: both
        // spellings are the same 32 bits.
        long long v = parseDecimal(text);
        if (v > static_cast<long long>(UINT32_MAX))
            v = UINT32_MAX;
        if (v < INT_MIN)
            v = INT_MIN;
        // The conversion works modulo 2^32, so -1294967296 becomes 3000000000.
        value.value.counter = static_cast<uint32_t>(v);
        break;
    }
    case SNMP_IPADDRESS: {
        struct in_addr a;
        value.value.ipAddress = inet_pton(AF_INET, text, &a) == 1 ? a.s_addr : 0;
        break;
    }
    default:
        break;
    }
    return true;
}

bool SnmpValue::setValue(int number)
{
    value.value.integer = number;
    return true;
}

bool SnmpValue::setValue(const void* bytes, unsigned length)
{
    const char* p = static_cast<const char*>(bytes);
    if (p == nullptr) {
        data.clear();
        return true;
    }
    // Zero means "up to the NUL", so binary bytes need their real length. Empty contents are set
    // with "" or a null pointer.
    if (length == 0)
        data.assign(p);
    else
        data.assign(p, length);
    return true;
}

int SnmpValue::asInteger() const
{
    switch (value.type) {
    case SNMP_COUNTER:
    case SNMP_INTEGER:
    case SNMP_GAUGE:
    case SNMP_IPADDRESS:
    case SNMP_TIMETICKS:
        // Unsigned types come back as the same bits, so a counter of 3000000000 reads as
        // -1294967296; asUnsigned gives the plain number.
        return value.value.integer;
    case SNMP_STRING:
    case SNMP_OCTET_STRING: {
        long v = strtol(data.c_str(), nullptr, 10);
        if (v > INT_MAX)
            v = INT_MAX;
        if (v < INT_MIN)
            v = INT_MIN;
        return static_cast<int>(v);
    }
    default:
        return 0;
    }
}

const char* SnmpValue::asString() const
{
    // The longest number, "-2147483648", takes 11 characters and a NUL.
    char buffer[16];
    switch (value.type) {
    case SNMP_INTEGER:
        snprintf(buffer, sizeof buffer, "%d", value.value.integer);
        str = buffer;
        break;
    case SNMP_COUNTER:
    case SNMP_GAUGE:
    case SNMP_TIMETICKS:
        snprintf(buffer, sizeof buffer, "%u", value.value.counter);
        str = buffer;
        break;
    case SNMP_IPADDRESS:
        str = ipAddressToString(value.value.ipAddress);
        break;
    case SNMP_OBJID:
    case SNMP_STRING:
    case SNMP_OCTET_STRING:
        str = data;
        break;
    default:
        str = typeWords[0];
        break;
    }
    return str.c_str();
}

unsigned SnmpValue::getLength() const
{
    return ownsString(value.type) ? static_cast<unsigned>(data.size()) : 0;
}

const unsigned char* SnmpValue::getBytes() const
{
    // The bytes may include NULs, so readers must take the size from getLength.
    return reinterpret_cast<const unsigned char*>(data.data());
}

const char* SnmpValue::typeAsString() const
{
    return snmpTypeWord(value.type);
}
