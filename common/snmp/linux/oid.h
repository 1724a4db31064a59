// Object identifiers of the pass protocol.
#ifndef QX_OID_H
#define QX_OID_H

#include <cstdint>
#include <vector>

class SnmpOid {
public:
    SnmpOid();
    explicit SnmpOid(const char* text);

    // Replaces all arcs with those of text (".1.3.6"); false leaves no arcs.
    // Arcs are unsigned 32-bit, as on the wire: one beyond 4294967295 makes
    // the text malformed rather than naming some other identifier.
    bool parse(const char* text);

    // Dotted text of all arcs / of the first n arcs, in a static 255-byte
    // buffer valid until the next call (at most 254 characters are written).
    const char* asString() const;
    const char* asString(int n) const;

    uint32_t idAt(int index) const { return ids[index]; }
    int idSize() const { return static_cast<int>(ids.size()); }

    void setIdAt(int index, uint32_t arc) { ids[index] = arc; }
    void append(uint32_t arc) { ids.push_back(arc); }
    void resize(int n) { ids.resize(n); }
    void clear() { ids.clear(); }

    // SNMP order: the first differing arc decides, a leading part is less.
    int compare(const SnmpOid& other) const;
    bool operator<(const SnmpOid& o) const { return compare(o) < 0; }
    bool operator==(const SnmpOid& o) const { return ids == o.ids; }
    bool operator!=(const SnmpOid& o) const { return ids != o.ids; }

    // True when the first n arcs of both identifiers exist and are equal.
    bool samePrefix(const SnmpOid& other, int n) const;

private:
    std::vector<uint32_t> ids;
};

// Decimal text of value ("%d") in a static 20-byte buffer.
const char* itoa(int value);
// Dotted quad of an address held in network byte order.
const char* ipAddressToString(unsigned address);

#endif
