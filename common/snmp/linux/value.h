// Typed values of the pass protocol.
#ifndef QX_VALUE_H
#define QX_VALUE_H

#include <cstdint>
#include <string>

enum SNMP_TYPE {
    SNMP_TYPE_UNDEF = 0,
    SNMP_COUNTER = 1,
    SNMP_INTEGER = 2,
    SNMP_GAUGE = 3,
    SNMP_IPADDRESS = 4,
    SNMP_OBJID = 5,
    SNMP_STRING = 6,
    SNMP_OCTET_STRING = 7,
    SNMP_TIMETICKS = 8
};

enum SNMP_ACCESS { SNMP_ACCESS_UNDEF = 0, SNMP_READONLY = 1, SNMP_READWRITE = 2, SNMP_WRITEONLY = 3 };

// The numeric part of a value. Object identifiers, strings and octet strings
// keep their bytes in SnmpValue's owned string instead of a pointer here, so
// that a value copies deeply.
union SNMP_UNION_VALUE {
    uint32_t counter;
    int32_t integer;
    uint32_t gauge;
    uint32_t ipAddress;   // network byte order
    uint32_t timeTicks;
};

struct SNMP_VALUE {
    SNMP_ACCESS access;
    SNMP_TYPE type;
    SNMP_UNION_VALUE value;
};

class SnmpValue {
public:
    SnmpValue(SNMP_ACCESS access = SNMP_ACCESS_UNDEF, SNMP_TYPE type = SNMP_TYPE_UNDEF);

    // Sets the type from a type word ("integer", "OCTET", ...); access stays.
    bool parseType(const char* word);
    // Sets the contents from the text snmpd passes for a set. Always true.
    bool parseValue(const char* text);

    bool setValue(int number);                          // types 1-4, 8
    bool setValue(const void* data, unsigned length);   // types 5-7; 0 = C string

    int asInteger() const;
    const char* asString() const;
    unsigned getLength() const;
    const unsigned char* getBytes() const;   // types 5-7

    SNMP_TYPE getType() const { return value.type; }
    SNMP_ACCESS getAccess() const { return value.access; }
    void setAccess(SNMP_ACCESS access) { value.access = access; }
    const char* typeAsString() const;

    uint32_t asUnsigned() const { return value.value.counter; }

private:
    static bool ownsString(SNMP_TYPE t) { return t == SNMP_OBJID || t == SNMP_STRING || t == SNMP_OCTET_STRING; }

    SNMP_VALUE value;
    std::string data;          // bytes of types 5-7
    mutable std::string str;   // text that asString last produced
};

// The type word of a type ("*UNDEFINED*" for anything unknown).
const char* snmpTypeWord(SNMP_TYPE type);

#endif
