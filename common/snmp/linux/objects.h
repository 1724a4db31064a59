// The ordered table of an agent's objects.
#ifndef QX_OBJECTS_H
#define QX_OBJECTS_H

#include "object.h"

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
    // Objects are added in ascending order of their registered identifiers.
    void addObject(SnmpObject* object) { objs.push_back(object); }
    // Exact instance for get and set (a set of a write-only object skips the getter).
    SnmpObject* find(const SnmpOid& request, bool isSet);
    // The true successor of the request among the instances whose getter answers.
    SnmpObject* findNext(const SnmpOid& request);
    size_t size() const { return objs.size(); }
    // The i-th object in registration order, for tools that describe the table.
    SnmpObject* at(size_t i) const { return objs[i]; }

private:
    SnmpObjectList objs;
};

#endif
