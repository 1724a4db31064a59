// Trap variables: a typed value (CAttrValue) and an object identifier
// (CObjId), shared by the trap daemons and the trap receiver.
#ifndef QX_TRAPVAR_H
#define QX_TRAPVAR_H

#include <ostream>
#include <string>
#include <vector>

// ASN.1 tags of the values a trap can carry.
enum {
    ASN_TAG_BOOLEAN = 1,
    ASN_TAG_INTEGER = 2,
    ASN_TAG_BIT_STRING = 3,
    ASN_TAG_OCTET_STRING = 4,
    ASN_TAG_NULL = 5,
    ASN_TAG_OBJECT_ID = 6,
    ASN_TAG_SEQUENCE = 16,
    ASN_TAG_IPADDRESS = 0x40,
    ASN_TAG_COUNTER = 0x41,
    ASN_TAG_GAUGE = 0x42,
    ASN_TAG_TIMETICKS = 0x43,
    ASN_TAG_OPAQUE = 0x44
};

// Bit of AttrInfo::aib_flags: the value is held in avb_length itself.
#define AIB_FLAG_IMMEDIATE 4

struct AttrInfo {
    int aib_id;
    int aib_type;       // value kind
    int aib_asn_type;   // ASN.1 tag
    int aib_min;
    int aib_max;
    int aib_flags;
};

struct AttrValue {
    AttrValue* avb_next;        // not used by the suite
    const AttrInfo* avb_info;   // descriptor, or null
    unsigned long avb_length;   // immediate: the value; otherwise the byte count
    void* avb_value;            // non-immediate: the bytes (owned by CAttrValue)
};

class CAttrValue {
public:
    CAttrValue();
    ~CAttrValue();
    // Copies are deep: each object owns its own buffer.
    CAttrValue(const CAttrValue& other);
    CAttrValue& operator=(const CAttrValue& other);

    void setType(int asnType);
    void setType(const AttrInfo* info);
    void setInt32(long value);
    // length bytes of bytes; a null bytes pointer gives a zero-filled buffer.
    void setStr(int length, const unsigned char* bytes);
    // 0 clears the value (a 1024-byte empty text for non-immediate values);
    // any other number changes nothing.
    int operator=(int value);

    bool isImmediate() const;
    const void* getVal() const;
    unsigned long getLen() const;
    long getInt32() const { return static_cast<long>(m_attr.avb_length); }
    int asnType() const { return m_asnType; }
    int aitType() const { return m_aitType; }
    const AttrValue& raw() const { return m_attr; }

private:
    void init();
    void clearMem();
    void copyFrom(const CAttrValue& other);

    AttrValue m_attr;
    int m_rLength;
    std::vector<unsigned char> m_rValue;   // the bytes avb_value points at
    int m_asnType;
    int m_aitType;
};

std::ostream& operator<<(std::ostream& out, const CAttrValue& value);

class CObjId {
public:
    // Longest rendering kept by str(), in characters (the text buffer is one more).
    static constexpr size_t TEXT_MAX = 1535;
    // Arcs read from one text at most.
    static constexpr int PARSE_MAX_ARCS = 512;

    CObjId();
    explicit CObjId(const char* text);
    CObjId(const unsigned long* arcs, int n);
    CObjId(const CObjId& other);
    CObjId& operator=(const CObjId& other);
    ~CObjId();

    void clear();
    // Reads dotted (or blank-separated) decimal arcs; returns the characters
    // consumed, 0 when no arc was read.
    int fromStr(const char* text);
    void fromArray(const unsigned long* arcs, int n);

    // "1.3.6.1" (no leading dot), "NULL" when empty; valid until the next str().
    const char* str() const;
    const unsigned long* raw() const { return m_value.empty() ? nullptr : m_value.data(); }
    int len() const { return static_cast<int>(m_value.size()); }

    void append(unsigned long arc);
    CObjId operator+(unsigned long arc) const;
    // Arc i; 4294967295 for an index outside the identifier.
    unsigned long operator[](int i) const;

    bool operator==(const CObjId& other) const;
    bool operator==(int zero) const;
    // This identifier is a leading part of (or equal to) the non-empty other.
    bool operator^(const CObjId& other) const;
    bool operator<(const CObjId& other) const;

private:
    void genStr() const;

    std::vector<unsigned long> m_value;
    mutable std::string m_asc;
};

std::ostream& operator<<(std::ostream& out, const CObjId& oid);

#endif
