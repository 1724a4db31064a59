// Single requests against the agent's registered table `objects`, straight
// through its lookups: what a get, a get-next or a set of one identifier
// answers, "<none>" when no object answers it.
#ifndef QX_TEST_TABLE_PROBE_H
#define QX_TEST_TABLE_PROBE_H

#include "agent.h"

#include <string>

namespace qxtest {

inline std::string tableValue(const std::string& oid, bool hexOctets)
{
    SnmpObject* found = objects.find(SnmpOid(oid.c_str()), false);
    if (found == nullptr)
        return "<none>";
    SnmpValue& v = found->getValue();
    if (hexOctets && v.getType() == SNMP_OCTET_STRING)
        return std::string("hex:") + bin2asc(v.getBytes(), v.getLength());
    return v.asString();
}

// The value of a get as text.
inline std::string tableGet(const std::string& oid)
{
    return tableValue(oid, false);
}

// The same, but an OCTET STRING as "hex:" and its bytes, so that binary
// values (dates, addresses) compare byte by byte.
inline std::string tableGetHex(const std::string& oid)
{
    return tableValue(oid, true);
}

// The instance get-next answers; its value as text into `value` when given.
inline std::string tableNext(const std::string& oid, std::string* value = nullptr)
{
    SnmpObject* found = objects.findNext(SnmpOid(oid.c_str()));
    if (found == nullptr)
        return "<none>";
    if (value != nullptr)
        *value = found->getValue().asString();
    return found->getOid().asString();
}

// "" for a stored set, else the word the manager is told. The word a
// previous set named is forgotten first, as a fresh agent run starts.
inline std::string tableSetValue(const std::string& oid, const SnmpValue& value)
{
    SnmpObject* found = objects.find(SnmpOid(oid.c_str()), true);
    if (found == nullptr)
        return "<none>";
    snmpSetError(nullptr);
    return found->setValue(value) ? "" : found->getError();
}

inline std::string tableSet(const std::string& oid, int v)
{
    SnmpValue value(SNMP_ACCESS_UNDEF, SNMP_INTEGER);
    value.setValue(v);
    return tableSetValue(oid, value);
}

inline std::string tableSetText(const std::string& oid, const std::string& text, SNMP_TYPE type = SNMP_STRING)
{
    SnmpValue value(SNMP_ACCESS_UNDEF, type);
    value.setValue(text.data(), static_cast<unsigned>(text.size()));
    return tableSetValue(oid, value);
}

// One request as an agent run handles it after its fresh start: the parsed
// command and identifier, the agent's hook before the lookup (when given),
// the lookup. "<oid>=<value>", "<none>", or "<refused>" when the hook fails.
inline std::string tableRequest(const char* command, const std::string& oid,
                                bool (*prepare)(const AgentRequest&) = nullptr)
{
    AgentRequest request;
    request.command.parse(command);
    request.oidKnown = request.oid.parse(oid.c_str());
    if (prepare != nullptr && !prepare(request))
        return "<refused>";
    SnmpObject* found = request.command == SNMP_GET ? objects.find(request.oid, false) : objects.findNext(request.oid);
    if (found == nullptr)
        return "<none>";
    return std::string(found->getOid().asString()) + "=" + found->getValue().asString();
}

}   // namespace qxtest

#endif
