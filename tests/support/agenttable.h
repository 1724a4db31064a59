// The checks every pass agent's table passes, whatever the agent: it is the
// first test of each agent, run from the agent's own tests with its usual
// fixture in place (so that its tables have rows).
#ifndef QX_TEST_AGENT_TABLE_H
#define QX_TEST_AGENT_TABLE_H

#include "agent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qxtest {

typedef bool (*TableHook)(const AgentRequest& request);

// The agent's whole table in `objects`, registered once per process (the
// shared check below leaves it registered too).
inline bool loadAgentTable(TableHook load)
{
    return objects.size() != 0 || load(AgentRequest());
}

inline std::string oidText(const SnmpOid& oid)
{
    return oid.asString();   // a copy: asString's buffer is shared
}

inline bool inside(const SnmpOid& oid, const SnmpOid& subtree)
{
    return subtree < oid && oid.samePrefix(subtree, subtree.idSize());
}

// Registers the table anew, as a tool that describes it asks for it, runs
// the agent's preparation (when it has one) and checks that
// - every object lies below the subtree, each after the one before it;
// - a walk from the subtree's root ends: every answer lies strictly after
//   its request, a get finds it, and the walk stops when nothing follows or
//   an answer lies outside the subtree;
// - get-next from identifiers around every object (its registered
//   identifier, its prefix, the largest arcs after it) and around every
//   instance the walk met answers strictly after the request, with the
//   instance the walk would have reached next.
inline void expectAgentTable(const char* subtree, TableHook load, TableHook prepare = nullptr)
{
    const size_t kLongestWalk = 200000;
    const SnmpOid root(subtree);
    ASSERT_GT(root.idSize(), 1) << subtree;

    objects.clear();
    ASSERT_TRUE(load(AgentRequest()));
    ASSERT_GT(objects.size(), 0u);
    if (prepare != nullptr) {
        ASSERT_TRUE(prepare(AgentRequest()));
    }

    for (size_t i = 0; i < objects.size(); ++i) {
        const SnmpOid& oid = objects.at(i)->getRegisteredOid();
        EXPECT_TRUE(inside(oid, root)) << oidText(oid) << " lies outside " << subtree;
        if (i > 0) {
            const SnmpOid& before = objects.at(i - 1)->getRegisteredOid();
            EXPECT_TRUE(before < oid) << oidText(oid) << " is registered after " << oidText(before);
        }
    }

    std::vector<SnmpOid> walk;
    SnmpOid request(root);
    while (SnmpObject* object = objects.findNext(request)) {
        const SnmpOid answer = object->getOid();
        ASSERT_TRUE(request < answer) << "get-next of " << oidText(request) << " answered " << oidText(answer);
        if (!inside(answer, root))
            break;
        SnmpObject* again = objects.find(answer, false);
        EXPECT_TRUE(again != nullptr && again->getOid() == answer) << "no get answers " << oidText(answer);
        walk.push_back(answer);
        ASSERT_LT(walk.size(), kLongestWalk) << "the walk from " << subtree << " does not end";
        request = answer;
    }
    EXPECT_FALSE(walk.empty()) << "the fixture gives " << subtree << " nothing to walk";

    std::vector<SnmpOid> probes;
    SnmpOid parent(root);
    parent.resize(root.idSize() - 1);
    probes.push_back(parent);
    SnmpOid past(root);
    past.append(4294967295u);
    probes.push_back(past);
    auto around = [&probes](const SnmpOid& oid, int prefix) {
        probes.push_back(oid);
        SnmpOid shorter(oid);
        shorter.resize(prefix);
        probes.push_back(shorter);
        SnmpOid longer(oid);
        longer.append(0);
        probes.push_back(longer);
        SnmpOid last(shorter);
        last.append(4294967295u);
        probes.push_back(last);
    };
    for (size_t i = 0; i < objects.size(); ++i) {
        SnmpObject* object = objects.at(i);
        const SnmpOid& oid = object->getRegisteredOid();
        around(oid, std::max(oid.idSize() - object->getIndexCount(), 1));
    }
    for (const SnmpOid& instance : walk)
        around(instance, instance.idSize() - 1);

    for (const SnmpOid& probe : probes) {
        auto next = std::upper_bound(walk.begin(), walk.end(), probe);
        SnmpObject* object = objects.findNext(probe);
        if (object == nullptr) {
            EXPECT_TRUE(next == walk.end())
                << "get-next of " << oidText(probe) << " answered nothing, not " << oidText(*next);
            continue;
        }
        const SnmpOid answer = object->getOid();
        EXPECT_TRUE(probe < answer) << "get-next of " << oidText(probe) << " answered " << oidText(answer);
        if (next != walk.end()) {
            EXPECT_TRUE(answer == *next) << "get-next of " << oidText(probe) << " answered " << oidText(answer)
                                         << ", not " << oidText(*next);
        } else {
            EXPECT_FALSE(inside(answer, root))
                << "get-next of " << oidText(probe) << " answered " << oidText(answer) << ", which the walk never met";
        }
    }
}

}   // namespace qxtest

#endif
