// Fuzz target of the trap-to-record mapping: the input is a mapping file
// and the variables of one trap, so that both what a manager configures
// and what a sender puts in a trap vary.
//
// Input: the text of qxlersvc.ini, a line "%%", then one variable per line:
//   LETTER OID VALUE
// i INTEGER, u Gauge32, c Counter32, t TimeTicks (VALUE a decimal number),
// C Counter64 (HIGH:LOW), s OCTET STRING (the rest of the line), x OCTET
// STRING, a IpAddress and q Opaque (hex bytes, any length), o OBJECT
// IDENTIFIER (dotted), n NULL, and #TT (hex ASN.1 tag TT) with hex bytes.
#include "trapmap.h"

#include "log.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string iniPath;

std::string rootDir;

void quietSink(int, const char*) {}

// The fixture tree goes with the process.
void removeRoot()
{
    unlink(iniPath.c_str());
    for (const char* sub : {"/usr/qxserver/etc", "/usr/qxserver", "/usr", ""})
        rmdir((rootDir + sub).c_str());
}

std::vector<oid> arcs(const std::string& text)
{
    std::vector<oid> out;
    size_t from = 0;
    while (from < text.size() && out.size() < MAX_OID_LEN) {
        size_t dot = text.find('.', from);
        if (dot == std::string::npos)
            dot = text.size();
        if (dot > from)
            out.push_back(strtoul(text.substr(from, dot - from).c_str(), nullptr, 10));
        from = dot + 1;
    }
    return out;
}

std::vector<unsigned char> hexBytes(const std::string& text)
{
    std::vector<unsigned char> out;
    for (size_t i = 0; i + 1 < text.size() && out.size() < 2048; i += 2) {
        char pair[3] = {text[i], text[i + 1], 0};
        out.push_back(static_cast<unsigned char>(strtoul(pair, nullptr, 16)));
    }
    return out;
}

void addVariable(netsnmp_pdu* pdu, const std::string& line)
{
    size_t sp1 = line.find(' ');
    if (sp1 == std::string::npos)
        return;
    size_t sp2 = line.find(' ', sp1 + 1);
    std::string kind = line.substr(0, sp1);
    std::vector<oid> name = arcs(line.substr(sp1 + 1, sp2 == std::string::npos ? std::string::npos : sp2 - sp1 - 1));
    std::string value = sp2 == std::string::npos ? "" : line.substr(sp2 + 1);
    if (name.empty())
        name.push_back(0);
    long number = strtol(value.c_str(), nullptr, 10);
    std::vector<unsigned char> bytes = hexBytes(value);
    switch (kind.empty() ? '?' : kind[0]) {
    case 'i':
        snmp_pdu_add_variable(pdu, name.data(), name.size(), ASN_INTEGER, &number, sizeof number);
        break;
    case 'u':
        snmp_pdu_add_variable(pdu, name.data(), name.size(), ASN_GAUGE, &number, sizeof number);
        break;
    case 'c':
        snmp_pdu_add_variable(pdu, name.data(), name.size(), ASN_COUNTER, &number, sizeof number);
        break;
    case 't':
        snmp_pdu_add_variable(pdu, name.data(), name.size(), ASN_TIMETICKS, &number, sizeof number);
        break;
    case 'C': {
        struct counter64 c = {strtoul(value.c_str(), nullptr, 10), 0};
        size_t colon = value.find(':');
        if (colon != std::string::npos)
            c.low = strtoul(value.c_str() + colon + 1, nullptr, 10);
        snmp_pdu_add_variable(pdu, name.data(), name.size(), ASN_COUNTER64, &c, sizeof c);
        break;
    }
    case 's':
        snmp_pdu_add_variable(pdu, name.data(), name.size(), ASN_OCTET_STR, value.data(), value.size());
        break;
    case 'x':
        snmp_pdu_add_variable(pdu, name.data(), name.size(), ASN_OCTET_STR, bytes.data(), bytes.size());
        break;
    case 'a':
        snmp_pdu_add_variable(pdu, name.data(), name.size(), ASN_IPADDRESS, bytes.data(), bytes.size());
        break;
    case 'q':
        snmp_pdu_add_variable(pdu, name.data(), name.size(), ASN_OPAQUE, bytes.data(), bytes.size());
        break;
    case 'o': {
        std::vector<oid> v = arcs(value);
        snmp_pdu_add_variable(pdu, name.data(), name.size(), ASN_OBJECT_ID, v.data(), v.size() * sizeof(oid));
        break;
    }
    case 'n':
        snmp_pdu_add_variable(pdu, name.data(), name.size(), ASN_NULL, nullptr, 0);
        break;
    case '#': {
        u_char type = static_cast<u_char>(strtoul(kind.c_str() + 1, nullptr, 16));
        // Integer-like tags carry a long, as the library's decoder gives them.
        if (type == ASN_INTEGER || type == ASN_GAUGE || type == ASN_COUNTER || type == ASN_TIMETICKS ||
            type == ASN_UINTEGER)
            snmp_pdu_add_variable(pdu, name.data(), name.size(), type, &number, sizeof number);
        else
            snmp_pdu_add_variable(pdu, name.data(), name.size(), type, bytes.data(), bytes.size());
        break;
    }
    default:
        break;
    }
}

}   // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char tmpl[] = "/tmp/qxlersvc-fuzz.XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (dir == nullptr)
        abort();
    setenv("QX_ROOT", dir, 1);
    rootDir = dir;
    atexit(removeRoot);
    std::string etc = std::string(dir) + "/usr";
    mkdir(etc.c_str(), 0755);
    etc += "/qxserver";
    mkdir(etc.c_str(), 0755);
    etc += "/etc";
    mkdir(etc.c_str(), 0755);
    iniPath = LersvcIniPath();
    setLogSink(quietSink);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t split = input.find("\n%%\n");
    std::string ini = split == std::string::npos ? input : input.substr(0, split);
    std::string vars = split == std::string::npos ? "" : input.substr(split + 4);
    FILE* f = fopen(iniPath.c_str(), "wb");
    if (f == nullptr)
        abort();
    fwrite(ini.data(), 1, ini.size(), f);
    fclose(f);

    netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_TRAP);
    size_t from = 0;
    int count = 0;
    while (from < vars.size() && count < 64) {
        size_t nl = vars.find('\n', from);
        std::string line = vars.substr(from, nl == std::string::npos ? std::string::npos : nl - from);
        addVariable(pdu, line);
        ++count;
        if (nl == std::string::npos)
            break;
        from = nl + 1;
    }
    _TData rec;
    if (ProcessTrap(&rec, pdu, nullptr)) {
        // The record's text is always terminated within its field.
        if (memchr(rec.additionalInfo, '\0', sizeof rec.additionalInfo) == nullptr)
            abort();
    }
    TrapSenderAllowed(pdu, iniPath.c_str());
    snmp_free_pdu(pdu);
    return 0;
}
