#include "trapvar.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Value kind and immediacy of a tag when no descriptor is attached.
struct TagInfo {
    int kind;
    bool immediate;
};

TagInfo tagInfo(int tag)
{
    switch (tag) {
    case ASN_TAG_BOOLEAN:
    case ASN_TAG_INTEGER:
        return {1, true};
    case ASN_TAG_BIT_STRING:
    case ASN_TAG_OCTET_STRING:
        return {4, false};
    case ASN_TAG_NULL:
        return {0, false};
    case ASN_TAG_OBJECT_ID:
        return {6, false};
    case ASN_TAG_IPADDRESS:
        return {3, true};
    case ASN_TAG_COUNTER:
    case ASN_TAG_GAUGE:
        return {1, true};
    case ASN_TAG_TIMETICKS:
        return {2, true};
    case ASN_TAG_OPAQUE:
        return {4, false};
    default:
        return {0, false};
    }
}

}   // namespace

CAttrValue::CAttrValue()
{
    init();
}

CAttrValue::~CAttrValue()
{
    clearMem();
}

CAttrValue::CAttrValue(const CAttrValue& other)
{
    init();
    copyFrom(other);
}

CAttrValue& CAttrValue::operator=(const CAttrValue& other)
{
    if (this != &other)
        copyFrom(other);
    return *this;
}

void CAttrValue::init()
{
    memset(&m_attr, 0, sizeof m_attr);
    m_rLength = 0;
    m_rValue.clear();
    m_asnType = ASN_TAG_NULL;
    m_aitType = 0;
}

void CAttrValue::clearMem()
{
    m_rValue.clear();
    m_rValue.shrink_to_fit();
    m_rLength = 0;
    m_attr.avb_length = 0;
    m_attr.avb_value = nullptr;
}

void CAttrValue::copyFrom(const CAttrValue& other)
{
    m_attr.avb_info = other.m_attr.avb_info;
    m_asnType = other.m_asnType;
    m_aitType = other.m_aitType;
    if (other.isImmediate()) {
        setInt32(other.getInt32());
    } else {
        // The source's own buffer, not getLen(): the two agree, and the
        // buffer size is what bounds the copy.
        std::vector<unsigned char> bytes(other.m_rValue);
        setStr(static_cast<int>(bytes.size()), bytes.empty() ? nullptr : bytes.data());
    }
}

void CAttrValue::setType(int asnType)
{
    m_asnType = asnType;
    m_aitType = tagInfo(asnType).kind;
}

void CAttrValue::setType(const AttrInfo* info)
{
    m_attr.avb_info = info;
    if (info != nullptr) {
        m_asnType = info->aib_asn_type;
        m_aitType = info->aib_type;
    }
}

void CAttrValue::setInt32(long value)
{
    if (m_asnType == ASN_TAG_NULL)
        m_asnType = ASN_TAG_INTEGER;
    if (m_aitType == 0)
        m_aitType = 1;
    clearMem();
    m_attr.avb_length = static_cast<unsigned long>(value);
}

void CAttrValue::setStr(int length, const unsigned char* bytes)
{
    if (m_asnType == ASN_TAG_NULL)
        m_asnType = ASN_TAG_OCTET_STRING;
    if (m_aitType == 0)
        m_aitType = 4;
    clearMem();
    if (length <= 0)
        return;
    m_rValue.assign(static_cast<size_t>(length), 0);
    if (bytes != nullptr)
        memcpy(m_rValue.data(), bytes, static_cast<size_t>(length));
    m_rLength = length;
    m_attr.avb_length = static_cast<unsigned long>(length);
    m_attr.avb_value = m_rValue.data();
}

int CAttrValue::operator=(int value)
{
    if (value != 0)
        return value;
    clearMem();
    if (isImmediate())
        setInt32(0);
    else
        setStr(1024, nullptr);
    return 0;
}

bool CAttrValue::isImmediate() const
{
    if (m_attr.avb_info != nullptr)
        return (m_attr.avb_info->aib_flags & AIB_FLAG_IMMEDIATE) != 0;
    return tagInfo(m_asnType).immediate;
}

const void* CAttrValue::getVal() const
{
    if (isImmediate())
        return &m_attr.avb_length;
    return m_attr.avb_value;
}

unsigned long CAttrValue::getLen() const
{
    if (!isImmediate())
        return m_attr.avb_length;
    if (m_aitType == 3 && m_attr.avb_info != nullptr)
        return static_cast<unsigned long>(m_attr.avb_info->aib_min);
    return 4;
}

std::ostream& operator<<(std::ostream& out, const CAttrValue& value)
{
    switch (value.asnType()) {
    case ASN_TAG_BOOLEAN:
    case ASN_TAG_INTEGER:
    case ASN_TAG_COUNTER:
    case ASN_TAG_GAUGE:
    case ASN_TAG_TIMETICKS:
        out << value.getInt32();
        break;
    case ASN_TAG_OCTET_STRING:
        if (value.getVal() != nullptr && !value.isImmediate())
            out.write(static_cast<const char*>(value.getVal()), static_cast<std::streamsize>(value.getLen()));
        break;
    case ASN_TAG_NULL:
        if (value.isImmediate())
            out << value.getInt32();
        else
            out << "???";
        break;
    case ASN_TAG_OBJECT_ID: {
        // The buffer holds whole arcs; never read past it.
        CObjId oid;
        if (!value.isImmediate() && value.getVal() != nullptr) {
            size_t n = value.getLen() / sizeof(unsigned long);
            std::vector<unsigned long> arcs(n);
            if (n > 0)
                memcpy(arcs.data(), value.getVal(), n * sizeof(unsigned long));
            oid.fromArray(arcs.data(), static_cast<int>(n));
        }
        out << oid.str();
        break;
    }
    case ASN_TAG_IPADDRESS: {
        uint32_t v = static_cast<uint32_t>(value.getInt32());
        unsigned char b[4];
        memcpy(b, &v, sizeof b);
        out << unsigned(b[0]) << '.' << unsigned(b[1]) << '.' << unsigned(b[2]) << '.' << unsigned(b[3]);
        break;
    }
    default:
        out << "???";
        break;
    }
    return out;
}

// ---------------------------------------------------------------------------

CObjId::CObjId() {}

CObjId::CObjId(const char* text)
{
    fromStr(text);
}

CObjId::CObjId(const unsigned long* arcs, int n)
{
    fromArray(arcs, n);
}

CObjId::CObjId(const CObjId& other) : m_value(other.m_value) {}

CObjId& CObjId::operator=(const CObjId& other)
{
    if (this != &other)
        m_value = other.m_value;
    return *this;
}

CObjId::~CObjId() {}

void CObjId::clear()
{
    m_value.clear();
}

int CObjId::fromStr(const char* text)
{
    clear();
    if (text == nullptr)
        return 0;
    const char* p = text;
    while (*p == ' ')
        ++p;
    while (isdigit(static_cast<unsigned char>(*p)) && len() < PARSE_MAX_ARCS) {
        // Arcs are 32-bit in SNMP: an overlong number stays at the largest arc.
        unsigned long long arc = 0;
        while (isdigit(static_cast<unsigned char>(*p))) {
            if (arc <= UINT32_MAX)
                arc = arc * 10 + static_cast<unsigned>(*p - '0');
            ++p;
        }
        if (arc > UINT32_MAX)
            arc = UINT32_MAX;
        m_value.push_back(static_cast<unsigned long>(arc));
        if (*p == '.' || *p == ' ')
            ++p;
    }
    if (m_value.empty())
        return 0;
    return static_cast<int>(p - text);
}

void CObjId::fromArray(const unsigned long* arcs, int n)
{
    clear();
    if (arcs == nullptr || n <= 0)
        return;
    m_value.assign(arcs, arcs + n);
}

void CObjId::genStr() const
{
    m_asc.clear();
    if (m_value.empty()) {
        m_asc = "NULL";
        return;
    }
    char arc[32];
    for (size_t i = 0; i < m_value.size(); ++i) {
        int n = snprintf(arc, sizeof arc, i == 0 ? "%lu" : ".%lu", m_value[i]);
        // Only whole arcs: a cut rendering still names a leading part.
        if (n < 0 || m_asc.size() + static_cast<size_t>(n) > TEXT_MAX)
            break;
        m_asc.append(arc, static_cast<size_t>(n));
    }
}

const char* CObjId::str() const
{
    genStr();
    return m_asc.c_str();
}

void CObjId::append(unsigned long arc)
{
    m_value.push_back(arc);
}

CObjId CObjId::operator+(unsigned long arc) const
{
    CObjId copy(*this);
    copy.append(arc);
    return copy;
}

unsigned long CObjId::operator[](int i) const
{
    if (i < 0 || i >= len())
        return 4294967295UL;
    return m_value[static_cast<size_t>(i)];
}

bool CObjId::operator==(const CObjId& other) const
{
    return m_value == other.m_value;
}

bool CObjId::operator==(int zero) const
{
    return zero == 0 && m_value.empty();
}

bool CObjId::operator^(const CObjId& other) const
{
    if (other.m_value.empty() || m_value.size() > other.m_value.size())
        return false;
    for (size_t i = 0; i < m_value.size(); ++i) {
        if (m_value[i] != other.m_value[i])
            return false;
    }
    return true;
}

bool CObjId::operator<(const CObjId& other) const
{
    size_t n = m_value.size() < other.m_value.size() ? m_value.size() : other.m_value.size();
    for (size_t i = 0; i < n; ++i) {
        if (m_value[i] != other.m_value[i])
            return m_value[i] < other.m_value[i];
    }
    return m_value.size() < other.m_value.size();
}

std::ostream& operator<<(std::ostream& out, const CObjId& oid)
{
    return out << oid.str();
}
