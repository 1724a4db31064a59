#include "objects.h"

SnmpObjects::~SnmpObjects()
{
    for (SnmpObject* object : objs)
        delete object;
}

SnmpObject* SnmpObjects::find(const SnmpOid& request, bool isSet)
{
    for (SnmpObject* object : objs) {
        if (!object->isEqual(request))
            continue;
        if (isSet && object->getValue().getAccess() == SNMP_WRITEONLY)
            return object;
        if (object->fetchValue())
            return object;
    }
    return nullptr;
}

SnmpObject* SnmpObjects::findNext(const SnmpOid& request)
{
    for (SnmpObject* object : objs) {
        if (object->findNextAnswering(request))
            return object;
    }
    return nullptr;
}
