// The order of a walk through snmpd: every answer below the subtree, each
// strictly after the one before in SNMP order, and nothing of the subtree
// after the last.
#ifndef QX_HARNESS_WALKORDER_H
#define QX_HARNESS_WALKORDER_H

#include "snmp_peer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace qxharness {

inline std::vector<unsigned long> oidArcs(const std::string& oid)
{
    std::vector<unsigned long> arcs;
    const char* p = oid.c_str();
    while (*p == '.') {
        char* end = nullptr;
        arcs.push_back(strtoul(p + 1, &end, 10));
        p = end;
    }
    return arcs;
}

inline bool oidBelow(const std::string& oid, const std::string& subtree)
{
    return oid.size() > subtree.size() && oid.compare(0, subtree.size(), subtree) == 0 && oid[subtree.size()] == '.';
}

// The walk's rows, checked.
inline std::vector<VarBind> expectOrderedWalk(const PrivateSnmpd& snmpd, const std::string& subtree)
{
    SnmpResult walk = snmpd.walk(subtree);
    EXPECT_EQ(walk.status, 0) << walk.err;
    EXPECT_FALSE(walk.rows.empty()) << walk.out << walk.err;
    for (size_t i = 0; i < walk.rows.size(); ++i) {
        EXPECT_TRUE(oidBelow(walk.rows[i].oid, subtree)) << walk.rows[i].oid;
        if (i > 0) {
            EXPECT_LT(oidArcs(walk.rows[i - 1].oid), oidArcs(walk.rows[i].oid))
                << walk.rows[i - 1].oid << " then " << walk.rows[i].oid;
        }
    }
    if (!walk.rows.empty()) {
        SnmpResult after = snmpd.getNext(walk.rows.back().oid);
        EXPECT_EQ(after.status, 0) << after.err;
        for (const VarBind& v : after.rows)
            EXPECT_FALSE(oidBelow(v.oid, subtree) && v.type != "endOfMibView") << v.oid;
    }
    return walk.rows;
}

// The value the walk showed for oid; "(missing)" when it showed none.
inline std::string walkValue(const std::vector<VarBind>& rows, const std::string& oid)
{
    for (const VarBind& r : rows)
        if (r.oid == oid)
            return r.value;
    return "(missing)";
}

}   // namespace qxharness

#endif
