/*
 * Turns a received SNMP trap into an event record by looking it up in an ini file. BuildTrapKey
 * makes a section name from the trap's variables. ProcessTrap then reads that section field by
 * field into the caller's record, taking some bytes and the free text from the trap's own
 * variables where the section refers to them. TrapSenderAllowed is a separate check of community
 * and sender address against the settings section of the file it is given. No state is kept
 * between calls: the settings are read again for each trap. Refusals are logged, except for a trap
 * whose section gives no record type.
 */
#include "trapmap.h"

#include "fileio.h"
#include "qxpaths.h"
#include "rootpath.h"
#include "xlog.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <vector>

const char LERSVC_SETTINGS_SECTION[] = "qxlersvc";
const char LERSVC_COMMUNITIES_KEY[] = "Communities";
const char LERSVC_HOSTS_KEY[] = "Hosts";

namespace {

// Passed as the default when a string key is read, so getting this text back means the key is
// missing. A key configured with exactly this text therefore counts as missing too.
const char NOT_AVAILABLE[] = "Not available";
const char DEFAULT_COMMUNITIES[] = "public";
// The settings lists are read into buffers of this size.
const int SETTINGS_VALUE_MAX = 1024;
// References past this cannot name a variable of any trap (a UDP datagram
// holds far fewer); they are refused before any arithmetic on them.
const unsigned long MAX_REFERENCE = 100000;

const unsigned long VZA_ENTERPRISE[] = {1, 3, 6, 1, 4, 1, 47319, 2, 23};
const unsigned long OLD_ENTERPRISE[] = {1, 3, 6, 1, 4, 1, 32, 1, 0};

// Blanks inside the text go as well as those at its ends: "v1 : 4, v2" becomes "v1:4,v2". The item
// parsers accept no blanks, so lists pass through here first.
std::string withoutBlanks(const char* text)
{
    std::string out;
    for (const char* p = text; *p != '\0'; ++p)
        if (*p != ' ' && *p != '\t')
            out += *p;
    return out;
}

// Empty items are kept: "a,,b" gives three items, and an empty text gives one empty item, so the
// result is never an empty vector. Callers have to skip or refuse empty items themselves.
std::vector<std::string> splitAtCommas(const std::string& text)
{
    std::vector<std::string> items;
    size_t from = 0;
    for (;;) {
        size_t comma = text.find(',', from);
        if (comma == std::string::npos) {
            items.push_back(text.substr(from));
            return items;
        }
        items.push_back(text.substr(from, comma - from));
        from = comma + 1;
    }
}

// An empty run is refused, and so is a sign, which means negative numbers fail here.
bool allDigits(const char* p, size_t n)
{
    if (n == 0)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (p[i] < '0' || p[i] > '9')
            return false;
    return true;
}

// A decimal number of at most `max`, digits only.
bool parseUnsigned(const char* p, size_t n, unsigned long max, unsigned long* value)
{
    if (!allDigits(p, n))
        return false;
    // The limit is tested after each digit, so v is at most max before the next multiplication.
    // With the limits used here, at most 0xFFFFFFFF, the wider type cannot overflow however many
    // digits are given. The output is written only on success.
    unsigned long long v = 0;
    for (size_t i = 0; i < n; ++i) {
        v = v * 10 + static_cast<unsigned>(p[i] - '0');
        if (v > max)
            return false;
    }
    *value = static_cast<unsigned long>(v);
    return true;
}

// The first arc has no leading dot: {1, 3, 6} gives "1.3.6", and zero arcs give an empty string.
// The buffer holds one arc at a time: a dot, up to 20 digits of a 64-bit number and the
// terminator.
std::string dotted(const oid* arcs, size_t n)
{
    std::string out;
    char buf[24];
    for (size_t i = 0; i < n; ++i) {
        snprintf(buf, sizeof buf, i == 0 ? "%lu" : ".%lu", static_cast<unsigned long>(arcs[i]));
        out += buf;
    }
    return out;
}

// The size counts the terminator: "12345" copied into 4 bytes gives "123". The result is always
// terminated, and a null buffer or a size below 1 leaves everything untouched.
void copyCut(const std::string& text, char* out, int size)
{
    if (out == nullptr || size <= 0)
        return;
    size_t n = text.size() < static_cast<size_t>(size - 1) ? text.size() : static_cast<size_t>(size - 1);
    memcpy(out, text.data(), n);
    out[n] = '\0';
}

// Byte fields: the low eight bits of the number, 255 meaning missing.
int readByteField(uint8_t* field, const char* key, const char* name, const char* file)
{
    // The mask comes before the test, so 511 is refused like 255, while 256 is stored as 0. On
    // refusal the field keeps its old value.
    int v = GetPrivateProfileInt(key, name, 255, file) & 0xFF;
    if (v == 255)
        return 1;
    *field = static_cast<uint8_t>(v);
    return 0;
}

// The setting is either a plain number or a list of variable references; a "v" anywhere in the
// text selects the list form. Returns 0 with the field stored, or 1 with the field unchanged.
int readEventData(uint8_t* field, const netsnmp_pdu* pdu, const char* key, const char* name, const char* file)
{
    char text[LERSVC_VALUE_MAX];
    GetPrivateProfileString(key, name, NOT_AVAILABLE, text, sizeof text, file);
    if (strcmp(text, NOT_AVAILABLE) == 0)
        return 1;
    if (strpbrk(text, "vV") != nullptr) {
        unsigned char byte = 0;
        if (ParseSELEventData(pdu, withoutBlanks(text).c_str(), &byte) != 0)
            return 1;
        *field = byte;
        return 0;
    }
    // In the plain form zero means missing, and since the mask comes first, 256 is refused as
    // well. The list form has no such rule and may produce a zero byte.
    int v = GetPrivateProfileInt(key, name, 0, file) & 0xFF;
    if (v == 0)
        return 1;
    *field = static_cast<uint8_t>(v);
    return 0;
}

// Text that cannot stand in an event record: it would break the record's
// text apart for every reader of the log.
bool refusedText(const char* p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (p[i] == '\r' || p[i] == '\n' || p[i] == '\0')
            return true;
    return false;
}

// The sender's address, when the transport recorded one.
const struct sockaddr* senderAddress(const netsnmp_pdu* pdu)
{
    // The length is checked before the cast, because the transport data is an untyped block and
    // reading the address from a shorter one would run past its end. The returned pointer points
    // into the PDU and lives no longer than that data.
    if (pdu == nullptr || pdu->transport_data == nullptr ||
        pdu->transport_data_length < static_cast<int>(sizeof(netsnmp_indexed_addr_pair)))
        return nullptr;
    const netsnmp_indexed_addr_pair* pair = static_cast<const netsnmp_indexed_addr_pair*>(pdu->transport_data);
    int family = pair->remote_addr.sa.sa_family;
    if (family != AF_INET && family != AF_INET6)
        return nullptr;
    return &pair->remote_addr.sa;
}

// Compares binary addresses, so different spellings of one IPv6 address match. inet_pton resolves
// no names: an entry that is not a literal address of the sender's own family fails to match. The
// sender must be non-null and IPv4 or IPv6, as senderAddress ensures.
bool sameHost(const struct sockaddr* sender, const std::string& host)
{
    if (sender->sa_family == AF_INET) {
        struct in_addr a;
        return inet_pton(AF_INET, host.c_str(), &a) == 1 &&
               memcmp(&a, &reinterpret_cast<const struct sockaddr_in*>(sender)->sin_addr, sizeof a) == 0;
    }
    struct in6_addr a6;
    return inet_pton(AF_INET6, host.c_str(), &a6) == 1 &&
           memcmp(&a6, &reinterpret_cast<const struct sockaddr_in6*>(sender)->sin6_addr, sizeof a6) == 0;
}

}   // namespace

std::string LersvcIniPath()
{
    return qxPath(kTrapMapFile);
}

int SnmpCountVbl(const netsnmp_pdu* pdu)
{
    int n = 0;
    for (const netsnmp_variable_list* v = pdu != nullptr ? pdu->variables : nullptr; v != nullptr; v = v->next_variable)
        ++n;
    return n;
}

// Counts from 1, but 0 and below also give the first variable, since the loop then does not run. A
// number past the end gives null. The result still belongs to the PDU.
const netsnmp_variable_list* GetVar(const netsnmp_pdu* pdu, int n)
{
    if (pdu == nullptr)
        return nullptr;
    const netsnmp_variable_list* v = pdu->variables;
    for (int i = 1; i < n && v != nullptr; ++i)
        v = v->next_variable;
    return v;
}

// Returns false for a null variable, an unknown type or a malformed value, logging the last two.
// The text is cleared first, so no earlier content survives a failure. True with an empty text is
// possible: an empty octet string is a valid value.
bool VariableText(const netsnmp_variable_list* var, std::string& text)
{
    text.clear();
    if (var == nullptr)
        return false;
    char buf[32];
    switch (var->type) {
    case ASN_INTEGER:
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
    case ASN_UINTEGER:
        if (var->val.integer == nullptr)
            break;
        // All these types are written as signed 32-bit numbers, so a gauge of 4294967295 becomes
        // "-1". ParseSELEventData then refuses such a value because of its minus sign.
        snprintf(buf, sizeof buf, "%d", static_cast<int32_t>(static_cast<uint32_t>(*var->val.integer)));
        text = buf;
        return true;
    case ASN_COUNTER64:
        if (var->val.counter64 == nullptr || var->val_len < sizeof(struct counter64))
            break;
        // The first 32-bit word of the value, as the receiver always rendered it.
        snprintf(buf, sizeof buf, "%d", static_cast<int32_t>(static_cast<uint32_t>(var->val.counter64->high)));
        text = buf;
        return true;
    case ASN_OCTET_STR:
    case ASN_OPAQUE:
        if (var->val_len > 0 && var->val.string != nullptr)
            text.assign(reinterpret_cast<const char*>(var->val.string), var->val_len);
        return true;
    case ASN_OBJECT_ID:
        if (var->val_len > 0 && var->val.objid == nullptr)
            break;
        text = dotted(var->val.objid, var->val_len / sizeof(oid));
        return true;
    case ASN_IPADDRESS:
        if (var->val.string == nullptr || var->val_len != 4)
            break;
        snprintf(buf, sizeof buf, "%u.%u.%u.%u", var->val.string[0], var->val.string[1], var->val.string[2],
                 var->val.string[3]);
        text = buf;
        return true;
    default:
        LogPrint(LOG_WARNING, "SnmpGetVb: Unknown type (%d)", var->type);
        return false;
    }
    LogPrint(LOG_WARNING, "SnmpGetVb: Malformed value of type (%d)", var->type);
    return false;
}

// A missing variable leaves both buffers untouched. If the variable exists but its value cannot be
// rendered, the name has already been written, the value is emptied and the result is false.
// Passing no value buffer asks for the name alone.
bool SnmpGetVb(const netsnmp_pdu* pdu, int n, char* name, int nameSize, char* value, int valueSize)
{
    const netsnmp_variable_list* var = GetVar(pdu, n);
    if (var == nullptr)
        return false;
    if (name != nullptr && nameSize > 0)
        copyCut(dotted(var->name, var->name_length), name, nameSize < LERSVC_NAME_MAX ? nameSize : LERSVC_NAME_MAX);
    if (value == nullptr || valueSize <= 0)
        return true;
    std::string text;
    if (!VariableText(var, text)) {
        value[0] = '\0';
        return false;
    }
    copyCut(text, value, valueSize);
    return true;
}

// The identifier is the name of the last variable in the trap, not its value. On failure trapId is
// left as it was.
bool GetVbTrapOid(const netsnmp_pdu* pdu, CObjId& trapId)
{
    int n = SnmpCountVbl(pdu);
    const netsnmp_variable_list* last = n > 0 ? GetVar(pdu, n) : nullptr;
    if (last == nullptr || last->name == nullptr || last->name_length == 0)
        return false;
    std::vector<unsigned long> arcs(last->name, last->name + last->name_length);
    trapId.fromArray(arcs.data(), static_cast<int>(arcs.size()));
    return true;
}

// The type is the number after the last dot in the value of the second variable: "1.3.6.1.5" gives
// 5. A value without a dot, with anything but digits after it, or with a number above 32 bits is
// refused.
bool GetVbTrapType(const netsnmp_pdu* pdu, unsigned long* trapType)
{
    std::string text;
    if (!VariableText(GetVar(pdu, 2), text) || SnmpCountVbl(pdu) < 2)
        return false;
    size_t dot = text.rfind('.');
    if (dot == std::string::npos)
        return false;
    return parseUnsigned(text.data() + dot + 1, text.size() - dot - 1, 0xFFFFFFFFul, trapType);
}

void ConvertVZATrapId(CObjId& trapId)
{
    // Both arrays have nine arcs, and the count given here must change with them. An identifier
    // equal to the second one, 1.3.6.1.4.1.32.1.0, is replaced by 1.3.6.1.4.1.47319.2.23, so both
    // lead to the same ini sections.
    CObjId vza(VZA_ENTERPRISE, 9);
    CObjId old(OLD_ENTERPRISE, 9);
    if ((!(trapId == vza) && (vza ^ trapId)) || trapId == old)
        trapId = vza;
}

// Needs two variables at least, because the type is read from the second and the identifier from
// the last; with exactly two, one variable supplies both. The key is written before its length is
// checked, so it may hold text even when the result is false.
bool BuildTrapKey(const netsnmp_pdu* pdu, std::string& key)
{
    int count = SnmpCountVbl(pdu);
    if (count < 2) {
        LogPrint(LOG_WARNING, "Trap from %s without identifier and type (%d variables), TRAP NOT ACCEPTED!",
                 TrapSenderText(pdu).c_str(), count);
        return false;
    }
    CObjId trapId;
    if (!GetVbTrapOid(pdu, trapId)) {
        LogPrint(LOG_WARNING, "Trap from %s without identifier, TRAP NOT ACCEPTED!", TrapSenderText(pdu).c_str());
        return false;
    }
    // Has to come before the type is added below, as the comparison is made on the bare
    // identifier.
    ConvertVZATrapId(trapId);
    unsigned long trapType = 0;
    if (!GetVbTrapType(pdu, &trapType)) {
        LogPrint(LOG_WARNING, "Bad Trap Type, TRAP NOT ACCEPTED! trap=%s", trapId.str());
        return false;
    }
    key = (trapId + trapType).str();
    if (key.size() > static_cast<size_t>(PROFILE_MAX_SECTION)) {
        LogPrint(LOG_WARNING, "Trap key of %zu characters too long, TRAP NOT ACCEPTED! trap=%s", key.size(),
                 key.c_str());
        return false;
    }
    return true;
}

// This getter and those after it return 0 when the value was stored and 1 when it is missing or
// unusable. They share one signature so that ProcessTrap can call them through its table.
int GetSELRecordType(_TData* rec, const char* key, const char* file)
{
    return readByteField(&rec->SELdata.recordType, key, "RecordType", file);
}

int GetSELVersion(_TData* rec, const char* key, const char* file)
{
    return readByteField(&rec->SELdata.eventVersion, key, "SELVersion", file);
}

int GetSELGeneratorId(_TData* rec, const char* key, const char* file)
{
    return readByteField(&rec->SELdata.generatorId, key, "GeneratorId", file);
}

int GetSELGeneratorLun(_TData* rec, const char* key, const char* file)
{
    return readByteField(&rec->SELdata.generatorLun, key, "GeneratorLun", file);
}

int GetSELSensorType(_TData* rec, const char* key, const char* file)
{
    return readByteField(&rec->SELdata.sensorType, key, "SensorType", file);
}

int GetSELSensorNumber(_TData* rec, const char* key, const char* file)
{
    return readByteField(&rec->SELdata.sensorNumber, key, "SensorNumber", file);
}

int GetSELEventTrigger(_TData* rec, const char* key, const char* file)
{
    return readByteField(&rec->SELdata.eventTrigger, key, "EventTrigger", file);
}

int GetSELEventData1(_TData* rec, const char* key, const char* file)
{
    return readByteField(&rec->SELdata.eventData1, key, "EventData1", file);
}

// Takes the PDU as well, because the setting may name trap variables whose values form the byte.
int GetSELEventData2(_TData* rec, const netsnmp_pdu* pdu, const char* key, const char* file)
{
    return readEventData(&rec->SELdata.eventData2, pdu, key, "EventData2", file);
}

int GetSELEventData3(_TData* rec, const netsnmp_pdu* pdu, const char* key, const char* file)
{
    return readEventData(&rec->SELdata.eventData3, pdu, key, "EventData3", file);
}

// Accepts "v3:4" as variable 3 with 4 bits, and "V3" as variable 3 with the default of 8 bits.
// Widths outside 1 to 8, a bare "v" and embedded blanks return 1. The structure is filled only on
// success.
int GetVarbindInfo(const char* item, _vbInfo* info)
{
    if (item == nullptr || (item[0] != 'v' && item[0] != 'V'))
        return 1;
    const char* ref = item + 1;
    const char* colon = strchr(ref, ':');
    size_t refLen = colon != nullptr ? static_cast<size_t>(colon - ref) : strlen(ref);
    unsigned long n = 0, bits = 8;
    if (!parseUnsigned(ref, refLen, MAX_REFERENCE, &n))
        return 1;
    if (colon != nullptr && (!parseUnsigned(colon + 1, strlen(colon + 1), 8, &bits) || bits < 1))
        return 1;
    info->vbno = static_cast<int>(n);
    info->noOfBits = static_cast<int>(bits);
    return 0;
}

// Packs the listed variables into one byte, the first item in the highest bits. Any bad item,
// missing variable or non-numeric value fails the whole list and leaves the output byte alone. An
// empty list fails too, since it splits into one empty item.
int ParseSELEventData(const netsnmp_pdu* pdu, const char* list, unsigned char* byte)
{
    std::vector<std::string> items = splitAtCommas(list != nullptr ? list : "");
    if (items.size() > static_cast<size_t>(LERSVC_MAX_PACKED_ITEMS))
        return 1;
    unsigned result = 0;
    int used = 0;
    for (const std::string& item : items) {
        _vbInfo info;
        if (GetVarbindInfo(item.c_str(), &info) != 0)
            return 1;
        used += info.noOfBits;
        if (used > 8)
            return 1;
        std::string text;
        // References here start behind the first two variables: v1 is the third variable of the
        // trap. MAX_REFERENCE keeps this addition far from overflowing.
        if (!VariableText(GetVar(pdu, info.vbno + 2), text))
            return 1;
        if (!allDigits(text.data(), text.size()))
            return 1;
        // Only the low eight bits of the byte survive, so the value is
        // taken modulo 256 while it is read: no length of digits overflows.
        unsigned v = 0;
        for (char c : text)
            v = (v * 10 + static_cast<unsigned>(c - '0')) & 0xFF;
        // With "v1:4,v2:4" and values 3 and 5, the first item is shifted by 4 to 0x30 and the
        // second by 0, giving 0x35. When fewer than eight bits are used, the low bits stay zero:
        // "v1:3" with value 5 gives 160.
        result |= (v << (8 - used)) & 0xFF;
    }
    *byte = static_cast<unsigned char>(result);
    return 0;
}

// Appends to what out already holds, so out must be a terminated string on entry. The refused flag
// is only ever set, not cleared, so the caller must start it at false.
bool extractVbStr(const netsnmp_pdu* pdu, int n, char* out, int outSize, bool* refused)
{
    const netsnmp_variable_list* var = GetVar(pdu, n);
    std::string text;
    if (var == nullptr || !VariableText(var, text))
        return false;
    size_t have = strlen(out);
    size_t room = static_cast<size_t>(outSize) - 1 > have ? static_cast<size_t>(outSize) - 1 - have : 0;
    size_t take = text.size() < room ? text.size() : room;
    // Only the part that fits is examined: a line break beyond the cut is not stored and does not
    // refuse the trap. The check precedes the copy, so out is unchanged on refusal.
    if (refusedText(text.data(), take)) {
        *refused = true;
        return false;
    }
    memcpy(out + have, text.data(), take);
    out[have + take] = '\0';
    return true;
}

// Returns 0 when the list was processed, 1 when the key is missing and 2 when a value contains
// forbidden characters. Malformed items are skipped without an error. Text is appended to the
// record, so additionalInfo must be empty beforehand, which the memset in ProcessTrap provides.
int GetSELAddInfo(_TData* rec, const netsnmp_pdu* pdu, const char* key, const char* file)
{
    char text[LERSVC_VALUE_MAX];
    GetPrivateProfileString(key, "AdditionalInfo", NOT_AVAILABLE, text, sizeof text, file);
    if (strcmp(text, NOT_AVAILABLE) == 0)
        return 1;
    std::vector<std::string> items = splitAtCommas(withoutBlanks(text));
    char* out = rec->additionalInfo;
    const int size = static_cast<int>(sizeof rec->additionalInfo);
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string& item = items[i];
        unsigned long n = 0;
        if (item.empty() || (item[0] != 'v' && item[0] != 'V') ||
            !parseUnsigned(item.data() + 1, item.size() - 1, MAX_REFERENCE, &n))
            continue;
        bool refused = false;
        size_t before = strlen(out);
        // The number is used without an offset, so v1 is the first variable of the trap, unlike in
        // ParseSELEventData. The return value can be ignored, because the length comparison below
        // shows whether text was added. Values "a" and "b" for "v1,v2" give "a!b".
        extractVbStr(pdu, static_cast<int>(n), out, size, &refused);
        if (refused)
            return 2;
        // Only an item that added text is followed by a separator: a
        // missing or empty variable leaves no trace.
        if (strlen(out) > before && i + 1 < items.size()) {
            size_t have = strlen(out);
            if (have + 1 < static_cast<size_t>(size)) {
                out[have] = '!';
                out[have + 1] = '\0';
            }
        }
    }
    return 0;
}

bool ProcessTrap(_TData* rec, const netsnmp_pdu* pdu, void*)
{
    std::string key;
    if (!BuildTrapKey(pdu, key))
        return false;
    memset(rec, 0, sizeof *rec);
    // This string must outlive the reads below, because file points into it; the same holds for
    // key and k.
    std::string path = LersvcIniPath();
    const char* file = path.c_str();
    const char* k = key.c_str();

    // Read first because it decides whether the section applies at all. Moving it into the table
    // would log a warning for every trap that has no entry.
    if (GetSELRecordType(rec, k, file) != 0)
        return false;   // not a trap of ours: dropped without a word
    // Exactly one of the two function pointers is set in each row, and the loop calls whichever
    // that is. Rows are tried in order and the first failure ends the work, leaving the record
    // partly filled.
    struct Field {
        int (*simple)(_TData*, const char*, const char*);
        int (*withPdu)(_TData*, const netsnmp_pdu*, const char*, const char*);
        const char* what;
    };
    static const Field fields[] = {
        {GetSELVersion, nullptr, "Bad SEL Version"},        {GetSELGeneratorId, nullptr, "Bad Generator Id"},
        {GetSELGeneratorLun, nullptr, "Bad Generator Lun"}, {GetSELSensorType, nullptr, "Bad Sensor Type"},
        {GetSELSensorNumber, nullptr, "Bad Sensor Number"}, {GetSELEventTrigger, nullptr, "Bad Event Trigger"},
        {GetSELEventData1, nullptr, "Bad Event Data1"},     {nullptr, GetSELEventData2, "Bad Event Data2"},
        {nullptr, GetSELEventData3, "Bad Event Data3"},
    };
    for (const Field& f : fields) {
        int rc = f.simple != nullptr ? f.simple(rec, k, file) : f.withPdu(rec, pdu, k, file);
        if (rc != 0) {
            LogPrint(LOG_WARNING, "%s, TRAP NOT ACCEPTED! trap=%s", f.what, k);
            return false;
        }
    }
    // Missing text is only worth a warning and the trap is still accepted; forbidden characters
    // refuse it.
    int rc = GetSELAddInfo(rec, pdu, k, file);
    if (rc == 1) {
        LogPrint(LOG_WARNING, "No Addtional Info for the trap=%s", k);
    } else if (rc == 2) {
        LogPrint(LOG_WARNING, "Bad Additional Info (CR, LF or NUL), TRAP NOT ACCEPTED! trap=%s", k);
        return false;
    }
    LogPrint(LOG_INFO, "TRAP ACCEPTED! trap=%s", k);
    return true;
}

std::string TrapSenderText(const netsnmp_pdu* pdu)
{
    const struct sockaddr* sa = senderAddress(pdu);
    if (sa == nullptr)
        return "unknown";
    char host[INET6_ADDRSTRLEN] = "";
    unsigned port = 0;
    if (sa->sa_family == AF_INET) {
        const struct sockaddr_in* in = reinterpret_cast<const struct sockaddr_in*>(sa);
        inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
        port = ntohs(in->sin_port);
        return std::string(host) + ":" + std::to_string(port);
    }
    const struct sockaddr_in6* in6 = reinterpret_cast<const struct sockaddr_in6*>(sa);
    inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
    port = ntohs(in6->sin6_port);
    // The brackets keep the port apart from the colons of the address, as in "[::1]:162".
    return "[" + std::string(host) + "]:" + std::to_string(port);
}

// The community must match first, then the host. Both checks must pass, and a null PDU is refused.
bool TrapSenderAllowed(const netsnmp_pdu* pdu, const char* file)
{
    if (pdu == nullptr)
        return false;
    char list[SETTINGS_VALUE_MAX];
    GetPrivateProfileString(LERSVC_SETTINGS_SECTION, LERSVC_COMMUNITIES_KEY, DEFAULT_COMMUNITIES, list, sizeof list,
                            file);
    bool communityOk = false;
    // The comparison covers length and bytes, so it is case-sensitive and a prefix does not match.
    // Empty items are skipped, so a stray comma does not admit an empty community. With blanks
    // removed from the list, a community containing a blank cannot match.
    for (const std::string& c : splitAtCommas(withoutBlanks(list))) {
        if (!c.empty() && pdu->community != nullptr && c.size() == pdu->community_len &&
            memcmp(c.data(), pdu->community, c.size()) == 0) {
            communityOk = true;
            break;
        }
    }
    if (!communityOk) {
        LogPrint(LOG_WARNING, "Trap from %s with a community not allowed, TRAP NOT ACCEPTED!",
                 TrapSenderText(pdu).c_str());
        return false;
    }

    GetPrivateProfileString(LERSVC_SETTINGS_SECTION, LERSVC_HOSTS_KEY, "", list, sizeof list, file);
    std::string hosts = withoutBlanks(list);
    // Without a host list every sender address passes. Once a list exists, a sender whose address
    // was not recorded is refused, and so is everyone if the list holds nothing but commas.
    if (hosts.empty())
        return true;
    const struct sockaddr* sender = senderAddress(pdu);
    if (sender != nullptr)
        for (const std::string& h : splitAtCommas(hosts))
            if (!h.empty() && sameHost(sender, h))
                return true;
    LogPrint(LOG_WARNING, "Trap from %s, a host not allowed, TRAP NOT ACCEPTED!", TrapSenderText(pdu).c_str());
    return false;
}
