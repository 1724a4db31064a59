// The ordered table of an agent's objects.
#ifndef QX_OBJECTS_H
#define QX_OBJECTS_H

#include "object.h"

#include <string>
#include <vector>

typedef std::vector<SnmpObject*> SnmpObjectList;

// The table owns the objects added to it (they live as long as the agent);
// freeing them at exit keeps sanitizer runs of every agent leak-free.
class SnmpObjects {
public:
    SnmpObjects() = default;
    SnmpObjects(const SnmpObjects&) = delete;
    SnmpObjects& operator=(const SnmpObjects&) = delete;
    ~SnmpObjects();
    // Frees every object: the table is empty again.
    void clear();
    // Objects are added in ascending order of their registered identifiers.
    void addObject(SnmpObject* object) { objs.push_back(object); }
    // Exact instance for get and set (a set of a write-only object skips the getter).
    SnmpObject* find(const SnmpOid& request, bool isSet);
    // The true successor of the request among the instances whose getter
    // answers; with a note, a getter that throws counts as not answering.
    SnmpObject* findNext(const SnmpOid& request, const SnmpThrowNote* thrown = nullptr);
    size_t size() const { return objs.size(); }
    // The i-th object in registration order, for tools that describe the table.
    SnmpObject* at(size_t i) const { return objs[i]; }

private:
    SnmpObjectList objs;
};

// How a table's columns find their instances: the row count of each index
// position, the number of index arcs and the arc of the first row.
struct SnmpRows {
    SNMP_COUNT_FUNC count;
    int numIndexes;
    int indexBase;
};

// A new object of the table's kind: a scalar when rows is null (its
// identifier ends in the instance arc 0), else a column of those rows
// registered with its first instance's index arcs.
SnmpObject* newSnmpObject(const char* oid, SNMP_TYPE type, SNMP_ACCESS access, SNMP_GET_FUNC get, SNMP_SET_FUNC set,
                          const SnmpRows* rows);

// The getters of the agent table several agents share (.2.1.1.1-4 under
// their subtree: index, name, version and date of the agent), one row.
struct SnmpAgentTable {
    SnmpRows rows;
    SNMP_GET_FUNC index;
    SNMP_GET_FUNC name;
    SNMP_GET_FUNC version;
    SNMP_GET_FUNC date;
};

// Registers an agent's objects below its subtree, in the order they are
// added: that order must be ascending, as get-next answers from the first
// object that has a successor. Arcs are relative to the subtree (".3.1.0").
class SnmpRegistrar {
public:
    SnmpRegistrar(SnmpObjects& table, const char* subtree) : table(table), subtree(subtree) {}

    void scalar(const char* arcs, SNMP_TYPE type, SNMP_ACCESS access, SNMP_GET_FUNC get, SNMP_SET_FUNC set = nullptr);
    void column(const char* arcs, const SnmpRows& rows, SNMP_TYPE type, SNMP_ACCESS access, SNMP_GET_FUNC get,
                SNMP_SET_FUNC set = nullptr);
    // A column whose instances come from an enumerator (SNMP_RAW_TABULAR).
    void rawColumn(const char* arcs, int numIndexes, SNMP_ENUM_OID_FUNC enumerate, SNMP_TYPE type, SNMP_ACCESS access,
                   SNMP_GET_FUNC get, SNMP_SET_FUNC set = nullptr);

    // The MIB revision scalars an agent's subtree opens with: .1.1.0 major
    // and .1.2.0 minor, read-only integers.
    void revision(SNMP_GET_FUNC major, SNMP_GET_FUNC minor);
    // The agent table (.2.1.1.1 to .2.1.1.4), read-only.
    void agentTable(const SnmpAgentTable& agent);

private:
    std::string oidOf(const char* arcs) const;

    SnmpObjects& table;
    std::string subtree;
};

#endif
