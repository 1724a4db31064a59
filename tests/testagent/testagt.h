// qxtestagt's objects: a table that exercises every lookup path of the agent
// runtime (see table.h for its shape).
#ifndef QX_TESTAGT_H
#define QX_TESTAGT_H

#include "agent.h"

namespace qxtestagt {

// Registers the whole table in ascending order, whatever the request.
bool loadObjects(const AgentRequest& request);

}   // namespace qxtestagt

#endif
