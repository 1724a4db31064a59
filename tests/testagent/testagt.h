// qxtestagt's objects: a table that exercises every lookup path of the agent
// runtime (see table.h for its shape).
#ifndef QX_TESTAGT_H
#define QX_TESTAGT_H

namespace qxtestagt {

// Registers the objects in ascending order; true once all are added.
bool loadObjects();

} // namespace qxtestagt

#endif
