// One MIB object (a scalar or a table column) and how it finds its instances.
#ifndef QX_OBJECT_H
#define QX_OBJECT_H

#include "oid.h"
#include "value.h"

#include <string>

enum SNMP_OBJECT_TYPE { SNMP_SCALAR = 0, SNMP_TABULAR = 1, SNMP_RAW_TABULAR = 2 };

typedef bool (*SNMP_GET_FUNC)(int index, SnmpValue* value, const SnmpOid& oid);
typedef bool (*SNMP_SET_FUNC)(int index, const SnmpValue& value, const SnmpOid& oid);
typedef int (*SNMP_COUNT_FUNC)(int index, const SnmpOid& oid);
typedef bool (*SNMP_ENUM_OID_FUNC)(bool first, SnmpOid& oid);
// Told, inside the catch block, of an exception that a getter or a row count
// threw while a get-next looked for an answer (it may rethrow to see it).
typedef void (*SNMP_THROW_NOTE)(const void* context);
struct SnmpThrowNote {
    SNMP_THROW_NOTE note = nullptr;
    const void* context = nullptr;
};

// Set answers the manager understands (net-snmp takes anything else as success).
#define SNMP_ERR_NOT_WRITABLE "not-writable"
#define SNMP_ERR_WRONG_TYPE "wrong-type"
#define SNMP_ERR_WRONG_VALUE "wrong-value"
#define SNMP_ERR_COMMIT_FAILED "commit-failed"

// A setter (or an agent's table or preparation hook, see agent.h) that
// returns false may call this first to say why; without it the manager is
// told "commit-failed" (the value could not be stored). nullptr forgets it.
void snmpSetError(const char* word);
// The word named since it was last forgotten, or "".
const char* snmpSetErrorWord();

class SnmpObject {
public:
    SnmpObject(SNMP_OBJECT_TYPE type, SNMP_TYPE valueType, SNMP_ACCESS access, const char* oid, SNMP_GET_FUNC getFunc,
               SNMP_SET_FUNC setFunc, SNMP_COUNT_FUNC countFunc, int numIndexes, int indexBase,
               SNMP_ENUM_OID_FUNC enumOidFunc);

    // Does the request name an instance of this object? On true getOid() is it.
    bool isEqual(const SnmpOid& request);
    // Is there an instance after the request? On true getOid() is the first one.
    // The getter is not consulted.
    bool isLess(const SnmpOid& request);
    // The first instance after the request whose getter answers; getValue()
    // then holds its value. A refused instance hides only itself. Without a
    // note an exception leaves to the caller; with one, an instance whose
    // getter threw counts as refused, and a row count that threw ends this
    // object's search, so one library failure never ends a walk.
    bool findNextAnswering(const SnmpOid& request, const SnmpThrowNote* thrown = nullptr);
    // Runs the getter for the instance in getOid().
    bool fetchValue();
    // Applies a new value through the setter; on false getError() says why.
    bool setValue(const SnmpValue& newValue);
    // Can a set reach the setter at all (access mode and setter)?
    bool isWritable() const;

    const char* getError() const { return error.c_str(); }
    const SnmpOid& getOid() const { return oid; }
    const SnmpOid& getRegisteredOid() const { return regOid; }
    SNMP_OBJECT_TYPE getType() const { return type; }
    SnmpValue& getValue() { return value; }
    // For tools that describe the registered table (the MIB generator).
    SNMP_GET_FUNC getGetter() const { return getFunc; }
    SNMP_SET_FUNC getSetter() const { return setFunc; }
    int getIndexCount() const { return numIndexes; }

private:
    int prefixLength() const { return regOid.idSize() - numIndexes; }
    bool rowOf(const SnmpOid& instance, int* row) const;
    bool nextInstance(const SnmpOid& after, SnmpOid& found);
    bool firstCompletion(SnmpOid& work, int position);
    bool successor(SnmpOid& work, const SnmpOid& request, int position);
    int rowCount(int position, const SnmpOid& work) const;

    std::string error;
    SnmpOid regOid;   // as registered, placeholders included
    SnmpOid oid;      // the instance last found
    SnmpValue value;
    SNMP_GET_FUNC getFunc;
    SNMP_SET_FUNC setFunc;
    SNMP_COUNT_FUNC countFunc;
    SNMP_OBJECT_TYPE type;
    int numIndexes;
    int indexBase;
    SNMP_ENUM_OID_FUNC enumOidFunc;
};

#endif
