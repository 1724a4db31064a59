// The shape of qxtestagt's table, shared by the agent and the tests that talk
// to it, and a brute-force model of it: every answering instance, found by
// trying every candidate against plain rules and sorting, with none of the
// runtime's successor arithmetic.
#ifndef QX_TESTAGT_TABLE_H
#define QX_TESTAGT_TABLE_H

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace qxtestagt {

// Everything lives under this subtree.
#define QXTESTAGT_BASE ".1.3.6.1.4.1.47319.2.23.99"
const char* const kBase = QXTESTAGT_BASE;

// .1.1.0 read-only string, .1.2.0 read-only integer.
const char* const kTitleText = "qxtestagt table";
const int kAnswer = 42;

// .2.1.1.i integer i*10 and .2.1.2.i string "row i", base 1. The getter of
// the first column refuses one row in the middle; the second column has it.
const int kRows = 5;
const int kRefusedRow = 3;

// .3.1.1.i gauge 100+i, base 0.
const int kBase0Rows = 3;

// .4.1.1.i.j counter i*100+j, two index arcs of base 1; the inner counts are
// ragged, with empty rows first, in the middle and last.
const int kOuterRows = 5;
const int kInnerRows[kOuterRows] = {0, 2, 0, 3, 0};

// .5.1.1.a.b integer a and .5.1.2.a.b string "a/b": instances from an
// enumerator, arcs far from dense.
struct RawIndex {
    uint32_t a;
    uint32_t b;
};
const RawIndex kRawRows[] = {{2, 7}, {2, 300}, {10, 1}, {70000, 0}, {2147483647, 2147483647}};
const int kRawCount = sizeof kRawRows / sizeof kRawRows[0];

// .6.0 write-only integer: never answers a get or get-next.

// .7.N.0 read-write scalars. Each setter appends "name typeword value" to
// /var/qxserver/testagt.log (octet values as lower-case hex pairs) and keeps
// the value in /var/qxserver/testagt.<name>, so that a later get returns it.
struct StoredScalar {
    int arc;
    const char* name;
    const char* typeWord;
    const char* initial;   // as the agent prints it before any set
};
const StoredScalar kStored[] = {
    {1, "rwInteger", "integer", "0"},           {2, "rwGauge", "gauge", "0"},
    {3, "rwCounter", "counter", "0"},           {4, "rwTimeticks", "timeticks", "0"},
    {5, "rwIpAddress", "ipaddress", "0.0.0.0"}, {6, "rwObjectId", "objectid", ".1.3.6.1.4.1.47319"},
    {7, "rwString", "string", "initial"},       {8, "rwOctet", "octet", "00 FF"},
    {9, "rwGuarded", "integer", "0"},    // refuses kGuardedRefused with wrong-value
    {10, "rwFailing", "integer", "0"},   // its store always fails: commit-failed
};
const int kStoredCount = sizeof kStored / sizeof kStored[0];
const int kGuardedRefused = 13;

// Files of the agent, below the root prefix.
const char* const kRecordFile = "/var/qxserver/testagt.log";
const char* const kStorePrefix = "/var/qxserver/testagt.";
// rwFailing stores into a directory that never exists.
const char* const kFailingStore = "/var/qxserver/testagt-missing/rwFailing";

inline std::string oidOf(const std::string& relative)
{
    return std::string(kBase) + relative;
}

// ------------------------------------------------------------------ the model

typedef std::vector<uint32_t> Arcs;

struct Instance {
    Arcs arcs;
    std::string oid;        // dotted, leading dot
    std::string typeWord;   // the agent's type word
    std::string value;      // as the agent prints it, without the octet line's leading blank
};

inline Arcs parseArcs(const std::string& text)
{
    Arcs arcs;
    const char* p = text.c_str();
    while (*p == '.') {
        char* end = nullptr;
        unsigned long v = strtoul(p + 1, &end, 10);
        if (end == p + 1)
            break;
        arcs.push_back(static_cast<uint32_t>(v));
        p = end;
    }
    return arcs;
}

inline std::string arcsText(const Arcs& arcs)
{
    std::string s;
    for (uint32_t a : arcs)
        s += "." + std::to_string(a);
    return s;
}

// Every instance that answers a get on a fresh root, in ascending order.
inline std::vector<Instance> modelInstances()
{
    std::vector<Instance> all;
    auto add = [&all](const Arcs& rel, const std::string& type, const std::string& value) {
        Arcs arcs = parseArcs(kBase);
        arcs.insert(arcs.end(), rel.begin(), rel.end());
        all.push_back(Instance{arcs, arcsText(arcs), type, value});
    };
    // Candidates reach past every edge; the rules say which exist.
    const int64_t probe[] = {0, 1, 2, 3, 4, 5, 6, 7, 10, 300, 70000, 2147483647};

    add({1, 1, 0}, "string", kTitleText);
    add({1, 2, 0}, "integer", std::to_string(kAnswer));
    for (int64_t i : probe) {
        bool row = i >= 1 && i <= kRows;
        if (row && i != kRefusedRow)
            add({2, 1, 1, static_cast<uint32_t>(i)}, "integer", std::to_string(i * 10));
        if (row)
            add({2, 1, 2, static_cast<uint32_t>(i)}, "string", "row " + std::to_string(i));
        if (i >= 0 && i < kBase0Rows)
            add({3, 1, 1, static_cast<uint32_t>(i)}, "gauge", std::to_string(100 + i));
        for (int64_t j : probe) {
            if (i >= 1 && i <= kOuterRows && j >= 1 && j <= kInnerRows[i - 1])
                add({4, 1, 1, static_cast<uint32_t>(i), static_cast<uint32_t>(j)}, "counter",
                    std::to_string(i * 100 + j));
            for (int k = 0; k < kRawCount; ++k) {
                if (kRawRows[k].a == i && kRawRows[k].b == j) {
                    add({5, 1, 1, static_cast<uint32_t>(i), static_cast<uint32_t>(j)}, "integer", std::to_string(i));
                    add({5, 1, 2, static_cast<uint32_t>(i), static_cast<uint32_t>(j)}, "string",
                        std::to_string(i) + "/" + std::to_string(j));
                }
            }
        }
    }
    for (const StoredScalar& s : kStored)
        add({7, static_cast<uint32_t>(s.arc), 0}, s.typeWord, s.initial);

    std::sort(all.begin(), all.end(), [](const Instance& x, const Instance& y) { return x.arcs < y.arcs; });
    return all;
}

// The smallest answering instance greater than the request; false when none.
inline bool modelSuccessor(const std::string& request, Instance* next)
{
    Arcs r = parseArcs(request);
    for (const Instance& i : modelInstances()) {
        if (r < i.arcs) {
            *next = i;
            return true;
        }
    }
    return false;
}

}   // namespace qxtestagt

#endif
