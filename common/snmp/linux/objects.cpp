/*
 * Keeps an agent's objects in one ordered list, answers requests by asking them in turn, and
 * builds the entries that fill it. The registrar turns arcs relative to a subtree into full
 * identifiers and hands each new object to the table, which frees it. A lookup returns a pointer
 * into the table, with the matched instance held inside the object, so the next search may change
 * it.
 */
#include "objects.h"

SnmpObjects::~SnmpObjects()
{
    clear();
}

void SnmpObjects::clear()
{
    for (SnmpObject* object : objs)
        delete object;
    objs.clear();
}

SnmpObject* SnmpObjects::find(const SnmpOid& request, bool isSet)
{
    for (SnmpObject* object : objs) {
        if (!object->isEqual(request))
            continue;
        // fetchValue refuses write-only objects, so a set has to return before it. Other sets need
        // an answering getter too.
        if (isSet && object->getValue().getAccess() == SNMP_WRITEONLY)
            return object;
        if (object->fetchValue())
            return object;
    }
    return nullptr;
}

SnmpObject* SnmpObjects::findNext(const SnmpOid& request, const SnmpThrowNote* thrown)
{
    // The first answer wins without comparing objects: were .3.1.0 listed before .2.1.0, a walk
    // from .1 would skip .2.1.0.
    for (SnmpObject* object : objs) {
        if (object->findNextAnswering(request, thrown))
            return object;
    }
    return nullptr;
}

SnmpObject* newSnmpObject(const char* oid, SNMP_TYPE type, SNMP_ACCESS access, SNMP_GET_FUNC get, SNMP_SET_FUNC set,
                          const SnmpRows* rows)
{
    if (rows == nullptr)
        return new SnmpObject(SNMP_SCALAR, type, access, oid, get, set, nullptr, 0, 0, nullptr);
    return new SnmpObject(SNMP_TABULAR, type, access, oid, get, set, rows->count, rows->numIndexes, rows->indexBase,
                          nullptr);
}

std::string SnmpRegistrar::oidOf(const char* arcs) const
{
    // Plain concatenation, so arcs needs its leading dot: ".1.3" with "6.0" would become
    // ".1.36.0".
    return subtree + arcs;
}

void SnmpRegistrar::scalar(const char* arcs, SNMP_TYPE type, SNMP_ACCESS access, SNMP_GET_FUNC get, SNMP_SET_FUNC set)
{
    table.addObject(newSnmpObject(oidOf(arcs).c_str(), type, access, get, set, nullptr));
}

void SnmpRegistrar::column(const char* arcs, const SnmpRows& rows, SNMP_TYPE type, SNMP_ACCESS access,
                           SNMP_GET_FUNC get, SNMP_SET_FUNC set)
{
    table.addObject(newSnmpObject(oidOf(arcs).c_str(), type, access, get, set, &rows));
}

void SnmpRegistrar::rawColumn(const char* arcs, int numIndexes, SNMP_ENUM_OID_FUNC enumerate, SNMP_TYPE type,
                              SNMP_ACCESS access, SNMP_GET_FUNC get, SNMP_SET_FUNC set)
{
    // With base 0 the getter's row is the last arc itself.
    table.addObject(new SnmpObject(SNMP_RAW_TABULAR, type, access, oidOf(arcs).c_str(), get, set, nullptr, numIndexes,
                                   0, enumerate));
}

void SnmpRegistrar::revision(SNMP_GET_FUNC major, SNMP_GET_FUNC minor)
{
    scalar(".1.1.0", SNMP_INTEGER, SNMP_READONLY, major);
    scalar(".1.2.0", SNMP_INTEGER, SNMP_READONLY, minor);
}

// One index arc is appended to each column, so agent.rows must have a single index; at base 1 the
// first column becomes .2.1.1.1.1.
void SnmpRegistrar::agentTable(const SnmpAgentTable& agent)
{
    // Each column is registered with its first row's arc.
    const std::string first = "." + std::to_string(agent.rows.indexBase);
    const struct {
        const char* column;
        SNMP_TYPE type;
        SNMP_GET_FUNC get;
    } columns[] = {
        {".2.1.1.1", SNMP_INTEGER, agent.index},
        {".2.1.1.2", SNMP_STRING, agent.name},
        {".2.1.1.3", SNMP_STRING, agent.version},
        {".2.1.1.4", SNMP_OCTET_STRING, agent.date},
    };
    for (const auto& c : columns)
        column((c.column + first).c_str(), agent.rows, c.type, SNMP_READONLY, c.get);
}
