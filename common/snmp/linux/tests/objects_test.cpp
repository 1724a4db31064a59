// Lookup through the object table: the worked column/scalar examples, and a
// randomised comparison with a brute-force successor over every instance.
#include "objects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// ---- A small hand-built table ------------------------------------------------

int rows3(int, const SnmpOid&)
{
    return 3;
}
int rows2(int, const SnmpOid&)
{
    return 2;
}

// Logs shared by all tests in this file. Entries read "oid#index", with "=value" added for sets,
// and a test has to clear a log before it compares the contents.
std::vector<std::string> getterCalls;
std::vector<std::string> setterCalls;

// Stores the row index as the value and returns true, which tells the lookup that the instance
// exists.
bool recordGet(int index, SnmpValue* value, const SnmpOid& oid)
{
    getterCalls.push_back(std::string(oid.asString()) + "#" + std::to_string(index));
    value->setValue(index);
    return true;
}

// Index 1 is the second row, which is .1.8.2 in a column that starts at 1. The refusal comes
// before the logging, so a refused row leaves no entry in getterCalls.
bool refuseRow2(int index, SnmpValue* value, const SnmpOid& oid)
{
    if (index == 1)
        return false;
    return recordGet(index, value, oid);
}

bool recordSet(int index, const SnmpValue& value, const SnmpOid& oid)
{
    setterCalls.push_back(std::string(oid.asString()) + "#" + std::to_string(index) + "=" + value.asString());
    return true;
}

bool failSet(int, const SnmpValue&, const SnmpOid&)
{
    return false;
}

// Names its reason before returning false; that reason is what getError() reports in place of the
// general one.
bool refuseValueSet(int, const SnmpValue&, const SnmpOid&)
{
    snmpSetError(SNMP_ERR_WRONG_VALUE);
    return false;
}

// Two-index column: two outer rows, three inner rows under row 1, one under row 2.
std::vector<std::string> countCalls;
// Position 1 asks for the number of outer rows, position 2 for the inner rows under the outer arc,
// which is the last but one in the OID. For .1.6.1.1.3 that arc is 1, giving 3 rows; for
// .1.6.1.2.1 it is 2, giving 1.
int ragged(int position, const SnmpOid& oid)
{
    countCalls.push_back(std::to_string(position) + ":" + oid.asString());
    if (position == 1)
        return 2;
    int outer = oid.idAt(oid.idSize() - 2);
    return outer == 1 ? 3 : outer == 2 ? 1 : 0;
}

struct OwnedObjects {
    SnmpObjects objects;
    void add(SnmpObject* o) { objects.addObject(o); }
};

struct Table : OwnedObjects {
    Table()
    {
        add(new SnmpObject(SNMP_TABULAR, SNMP_INTEGER, SNMP_READONLY, ".1.2.3.1", recordGet, nullptr, rows3, 1, 1,
                           nullptr));
        add(new SnmpObject(SNMP_SCALAR, SNMP_INTEGER, SNMP_READWRITE, ".1.2.4.0", recordGet, recordSet, nullptr, 0, 0,
                           nullptr));
        add(new SnmpObject(SNMP_TABULAR, SNMP_INTEGER, SNMP_READONLY, ".1.5.0", recordGet, nullptr, rows2, 1, 0,
                           nullptr));
        add(new SnmpObject(SNMP_TABULAR, SNMP_INTEGER, SNMP_READONLY, ".1.6.1.1.1", recordGet, nullptr, ragged, 2, 1,
                           nullptr));
        add(new SnmpObject(SNMP_SCALAR, SNMP_INTEGER, SNMP_WRITEONLY, ".1.7.0", nullptr, recordSet, nullptr, 0, 0,
                           nullptr));
        add(new SnmpObject(SNMP_TABULAR, SNMP_INTEGER, SNMP_READONLY, ".1.8.1", refuseRow2, nullptr, rows3, 1, 1,
                           nullptr));
        add(new SnmpObject(SNMP_SCALAR, SNMP_INTEGER, SNMP_READWRITE, ".1.9.1.0", recordGet, failSet, nullptr, 0, 0,
                           nullptr));
        add(new SnmpObject(SNMP_SCALAR, SNMP_INTEGER, SNMP_READWRITE, ".1.9.2.0", recordGet, refuseValueSet, nullptr, 0,
                           0, nullptr));
    }
    std::string next(const char* request)
    {
        SnmpObject* o = objects.findNext(SnmpOid(request));
        return o == nullptr ? "" : o->getOid().asString();
    }
    std::string get(const char* request)
    {
        SnmpObject* o = objects.find(SnmpOid(request), false);
        return o == nullptr ? "" : o->getOid().asString();
    }
};

TEST(ObjectTable, GetNextIsTheTrueSuccessor)
{
    Table t;
    const std::pair<const char*, const char*> cases[] = {
        {".1.2", ".1.2.3.1"},       {".1.2.3", ".1.2.3.1"},
        {".1.2.3.0", ".1.2.3.1"},   {".1.2.3.2", ".1.2.3.3"},
        {".1.2.3.3", ".1.2.4.0"},   {".1.2.3.7", ".1.2.4.0"},
        {".1.2.3.2.5", ".1.2.3.3"},                                      // longer than an instance
        {".1.2.3.-5", ".1.2.3.1"},  {".1.2.3.2147483647", ".1.2.4.0"},   // no arc overflow
        {".1.2.4", ".1.2.4.0"},     {".1.2.4.0", ".1.5.0"},
        {".1.5", ".1.5.0"},         {".1.5.0", ".1.5.1"},
        {".1.5.1", ".1.6.1.1.1"},   {".1.6.1.1.3", ".1.6.1.2.1"},
        {".1.6.1.2", ".1.6.1.2.1"}, {".1.6.1.2.1", ".1.8.1"},   // the write-only .1.7.0 is never offered
        {".1.8.1", ".1.8.3"},                                   // a refused row hides only itself
        {".1.9.2.0", ""},           {".2", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(t.next(c.first), c.second) << "get-next of " << c.first;
}

bool throwOnRow2(int index, SnmpValue* value, const SnmpOid& oid)
{
    if (index == 1)
        throw 7;
    return recordGet(index, value, oid);
}
int throwingCount(int, const SnmpOid&)
{
    throw 8;
}

// A get-next told of exceptions counts a throwing getter as refusing and a
// throwing row count as an empty column, and sees each one once.
TEST(ObjectTable, GetNextGoesPastGettersThatThrow)
{
    SnmpObjects objects;
    objects.addObject(new SnmpObject(SNMP_TABULAR, SNMP_INTEGER, SNMP_READONLY, ".1.1.1.1", throwOnRow2, nullptr, rows3,
                                     1, 1, nullptr));
    objects.addObject(new SnmpObject(SNMP_TABULAR, SNMP_INTEGER, SNMP_READONLY, ".1.2.1.1", recordGet, nullptr,
                                     throwingCount, 1, 1, nullptr));
    objects.addObject(
        new SnmpObject(SNMP_SCALAR, SNMP_INTEGER, SNMP_READONLY, ".1.3.0", recordGet, nullptr, nullptr, 0, 0, nullptr));
    int seen = 0;
    SnmpThrowNote thrown;
    thrown.note = [](const void* count) { ++*static_cast<int*>(const_cast<void*>(count)); };
    thrown.context = &seen;
    auto next = [&](const char* request) {
        SnmpObject* o = objects.findNext(SnmpOid(request), &thrown);
        return o == nullptr ? std::string() : std::string(o->getOid().asString());
    };
    EXPECT_EQ(next(".1.1.1.1"), ".1.1.1.3");
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(next(".1.1.1.3"), ".1.3.0");
    EXPECT_EQ(seen, 2);
    // Without a note the exception is the caller's.
    EXPECT_ANY_THROW(objects.findNext(SnmpOid(".1.1.1.1")));
}

TEST(ObjectTable, GetNeedsAnExactInstance)
{
    Table t;
    EXPECT_EQ(t.get(".1.2.3.3"), ".1.2.3.3");
    EXPECT_EQ(t.get(".1.2.3.4"), "");
    EXPECT_EQ(t.get(".1.2.3.0"), "");
    EXPECT_EQ(t.get(".1.2.3"), "");
    EXPECT_EQ(t.get(".1.2.3.1.1"), "");
    EXPECT_EQ(t.get(".1.6.1.1.3"), ".1.6.1.1.3");
    EXPECT_EQ(t.get(".1.6.1.2.2"), "");
    EXPECT_EQ(t.get(".1.7.0"), "");   // write-only
    EXPECT_EQ(t.get(".1.8.2"), "");   // refused row
    SnmpObjects empty;
    EXPECT_EQ(empty.find(SnmpOid(".1"), false), nullptr);
    EXPECT_EQ(empty.findNext(SnmpOid("")), nullptr);
}

// The requests go forwards, back to the start and between columns, so a position remembered from
// an earlier lookup would give a wrong answer.
TEST(ObjectTable, LookupsDoNotDependOnEarlierOnes)
{
    Table t;
    EXPECT_EQ(t.next(".1.2.3.2"), ".1.2.3.3");
    EXPECT_EQ(t.next(".1.2"), ".1.2.3.1");
    EXPECT_EQ(t.get(".1.2.3.3"), ".1.2.3.3");
    EXPECT_EQ(t.get(".1.2.3.1"), ".1.2.3.1");
    EXPECT_EQ(t.next(".1.6.1.1.2"), ".1.6.1.1.3");
    EXPECT_EQ(t.next(".1"), ".1.2.3.1");
}

TEST(ObjectTable, GetterReceivesTheZeroBasedRow)
{
    Table t;
    getterCalls.clear();
    t.next(".1.5");
    t.get(".1.2.3.3");
    // The index is the arc minus the base: .1.5.0 has base 0 and gives 0, .1.2.3.3 has base 1 and
    // gives 2. Two entries also mean that each lookup ran a getter just once.
    EXPECT_EQ(getterCalls, (std::vector<std::string>{".1.5.0#0", ".1.2.3.3#2"}));
}

TEST(ObjectTable, CountFunctionSeesEarlierArcs)
{
    Table t;
    countCalls.clear();
    EXPECT_EQ(t.next(".1.6.1.1.3"), ".1.6.1.2.1");
    // Has to be a fatal check, as the next lines index the first two entries.
    ASSERT_GE(countCalls.size(), 2u);
    EXPECT_EQ(countCalls[0], "1:.1.6.1.1.1");
    // By the time position 2 is asked for, the outer arc must already be filled in, because ragged
    // reads it from the OID.
    EXPECT_EQ(countCalls[1], "2:.1.6.1.1.1");
}

TEST(ObjectTable, SetsRunTheGetterFirstAndAnswerWhy)
{
    Table t;
    SnmpValue integer(SNMP_ACCESS_UNDEF, SNMP_INTEGER);
    integer.parseValue("9");
    SnmpValue text(SNMP_ACCESS_UNDEF, SNMP_STRING);

    setterCalls.clear();
    SnmpObject* o = t.objects.find(SnmpOid(".1.2.4.0"), true);
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(o->setValue(integer));
    EXPECT_EQ(setterCalls, std::vector<std::string>{".1.2.4.0#0=9"});
    // The value passed in has undefined access, yet the object still reports the access it was
    // registered with.
    EXPECT_EQ(o->getValue().getAccess(), SNMP_READWRITE);

    setterCalls.clear();
    EXPECT_FALSE(o->setValue(text));
    EXPECT_STREQ(o->getError(), "wrong-type");

    // The integer has the right type, so only the access can refuse it. The object is still found,
    // and the refusal comes from setValue.
    o = t.objects.find(SnmpOid(".1.2.3.1"), true);
    ASSERT_NE(o, nullptr);
    EXPECT_FALSE(o->setValue(integer));
    EXPECT_STREQ(o->getError(), "not-writable");
    EXPECT_TRUE(setterCalls.empty());

    // A write-only object is found for a set without its (absent) getter.
    getterCalls.clear();
    o = t.objects.find(SnmpOid(".1.7.0"), true);
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(o->setValue(integer));
    EXPECT_TRUE(getterCalls.empty());

    o = t.objects.find(SnmpOid(".1.9.1.0"), true);
    ASSERT_NE(o, nullptr);
    EXPECT_FALSE(o->setValue(integer));
    EXPECT_STREQ(o->getError(), "commit-failed");

    o = t.objects.find(SnmpOid(".1.9.2.0"), true);
    ASSERT_NE(o, nullptr);
    EXPECT_FALSE(o->setValue(integer));
    EXPECT_STREQ(o->getError(), "wrong-value");
    // The next failure without a word of its own is a commit failure again.
    o = t.objects.find(SnmpOid(".1.9.1.0"), true);
    EXPECT_FALSE(o->setValue(integer));
    EXPECT_STREQ(o->getError(), "commit-failed");
}

// ---- Randomised tables against a brute-force model ---------------------------

typedef std::vector<uint32_t> Arcs;

struct ModelObject {
    SNMP_OBJECT_TYPE kind;
    SNMP_ACCESS access;
    Arcs prefix;   // column (or scalar) identifier
    int numIndexes = 0;
    int base = 0;
    int outer = 0;            // rows at position 1
    std::vector<int> inner;   // rows at position 2, per outer row
    std::vector<Arcs> raw;    // index arcs of a raw column, ascending
    std::set<Arcs> refused;   // full instances whose getter says no
};

struct Model {
    std::vector<ModelObject> objects;
    std::vector<Arcs> rawAll;   // every raw instance, ascending (shared enumerator)
    size_t rawPos = 0;
};

// The callbacks get no context argument and reach their data through this pointer. The RandomTable
// constructor sets it, so only the table built last can be queried.
Model* model = nullptr;

Arcs arcsOf(const SnmpOid& oid)
{
    Arcs a;
    for (int i = 0; i < oid.idSize(); ++i)
        a.push_back(oid.idAt(i));
    return a;
}

// Finds the object whose prefix starts the OID. Generated prefixes differ in their ninth arc, so
// no more than one can match.
const ModelObject* owner(const SnmpOid& oid)
{
    Arcs a = arcsOf(oid);
    for (const ModelObject& o : model->objects) {
        if (a.size() >= o.prefix.size() && std::equal(o.prefix.begin(), o.prefix.end(), a.begin()))
            return &o;
    }
    return nullptr;
}

int modelCount(int position, const SnmpOid& oid)
{
    const ModelObject* o = owner(oid);
    if (o == nullptr)
        return 0;
    if (o->numIndexes == 1 || position == 1)
        return o->outer;
    // The outer arc directly follows the prefix. Subtracting in 64 bits keeps the result exact:
    // arc 0 with base 1 gives row -1, which counts as no inner rows instead of indexing the
    // vector.
    int64_t row = static_cast<int64_t>(oid.idAt(static_cast<int>(o->prefix.size()))) - o->base;
    return row >= 0 && row < o->outer ? o->inner[row] : 0;
}

// Uses the last arc as the value, so the test can tell whether the value belongs to the instance
// that was returned. The row index is ignored.
bool modelGet(int, SnmpValue* value, const SnmpOid& oid)
{
    const ModelObject* o = owner(oid);
    if (o == nullptr || o->refused.count(arcsOf(oid)) != 0)
        return false;
    value->setValue(oid.idAt(oid.idSize() - 1));
    return true;
}

// Restarts when first is true and otherwise advances by one. It hands out full instances of all
// raw columns in one ascending sequence, including refused and write-only ones, so the lookup has
// to pick out those of its own column.
bool modelEnum(bool first, SnmpOid& oid)
{
    if (first)
        model->rawPos = 0;
    else
        ++model->rawPos;
    if (model->rawPos >= model->rawAll.size())
        return false;
    oid.clear();
    for (uint32_t arc : model->rawAll[model->rawPos])
        oid.append(arc);
    return true;
}

// Lists every instance in ascending order, whether or not it answers a get; callers filter. With
// base 1, two outer rows and inner counts 2 and 0, the tails are 1.1 and 1.2, and outer row 2 adds
// nothing.
std::vector<Arcs> instancesOf(const ModelObject& o)
{
    std::vector<Arcs> out;
    auto with = [&](std::initializer_list<int> tail) {
        Arcs a = o.prefix;
        for (int arc : tail)
            a.push_back(static_cast<uint32_t>(arc));
        return a;
    };
    switch (o.kind) {
    case SNMP_SCALAR:
        out.push_back(o.prefix);
        break;
    case SNMP_TABULAR:
        for (int r = 0; r < o.outer; ++r) {
            if (o.numIndexes == 1) {
                out.push_back(with({o.base + r}));
            } else {
                for (int c = 0; c < o.inner[r]; ++c)
                    out.push_back(with({o.base + r, o.base + c}));
            }
        }
        break;
    case SNMP_RAW_TABULAR:
        for (const Arcs& tail : o.raw) {
            Arcs a = o.prefix;
            a.insert(a.end(), tail.begin(), tail.end());
            out.push_back(a);
        }
        break;
    }
    return out;
}

// Prints arcs as unsigned decimals. No arcs give an empty string, which is also how successor()
// reports the end.
std::string text(const Arcs& a)
{
    std::string s;
    for (uint32_t arc : a)
        s += "." + std::to_string(arc);
    return s;
}

// Arcs near the edges of the signed and the unsigned 32-bit range, where an
// arc taken as signed, or clamped, sorts in the wrong place.
const uint32_t kEdgeArcs[] = {2147483646u, 2147483647u, 2147483648u, 2147483649u,
                              4294967293u, 4294967294u, 4294967295u};

uint32_t edgeArc(std::mt19937& rng)
{
    // Both bounds of the distribution are inclusive, hence the - 1 to stay within the array.
    std::uniform_int_distribution<size_t> pick(0, sizeof kEdgeArcs / sizeof kEdgeArcs[0] - 1);
    return kEdgeArcs[pick(rng)];
}

// Index arcs of a raw column: small, spread out, or at the edges.
uint32_t rawArc(std::mt19937& rng)
{
    // A quarter of the arcs are multiples of 1000 up to 99000, a quarter lie at the edges and the
    // rest are 0 to 6, where neighbours and duplicates are common.
    std::uniform_int_distribution<int> pick(0, 99);
    switch (pick(rng) % 4) {
    case 0:
        return static_cast<uint32_t>(pick(rng) * 1000);
    case 1:
        return edgeArc(rng);
    default:
        return static_cast<uint32_t>(pick(rng) % 7);
    }
}

struct RandomTable : OwnedObjects {
    Model m;
    std::vector<Arcs> all;   // answering instances, ascending

    explicit RandomTable(std::mt19937& rng)
    {
        std::uniform_int_distribution<int> pick(0, 99);
        int n = 1 + pick(rng) % 12;
        for (int i = 0; i < n; ++i) {
            ModelObject o;
            o.prefix = {1, 3, 6, 1, 4, 1, 47319, 9, static_cast<uint32_t>(1 + i)};
            int kind = pick(rng) % 6;
            o.access = pick(rng) % 10 == 0 ? SNMP_WRITEONLY : SNMP_READONLY;
            if (kind == 0) {
                o.kind = SNMP_SCALAR;
                o.prefix.push_back(0);
            } else if (kind <= 3) {
                o.kind = SNMP_TABULAR;
                o.numIndexes = kind == 3 ? 2 : 1;
                o.base = pick(rng) % 2;
                o.outer = pick(rng) % 5;
                for (int r = 0; r < o.outer; ++r)
                    o.inner.push_back(pick(rng) % 4);
            } else {
                o.kind = SNMP_RAW_TABULAR;
                o.numIndexes = 1 + pick(rng) % 2;
                std::set<Arcs> tails;
                int k = pick(rng) % 6;
                for (int j = 0; j < k; ++j) {
                    Arcs t;
                    for (int d = 0; d < o.numIndexes; ++d)
                        t.push_back(rawArc(rng));
                    tails.insert(t);
                }
                o.raw.assign(tails.begin(), tails.end());
                o.base = 0;
            }
            for (const Arcs& inst : instancesOf(o)) {
                if (pick(rng) % 5 == 0)
                    o.refused.insert(inst);
            }
            m.objects.push_back(o);
        }
        for (const ModelObject& o : m.objects) {
            if (o.kind == SNMP_RAW_TABULAR) {
                for (const Arcs& inst : instancesOf(o))
                    m.rawAll.push_back(inst);
            }
            for (const Arcs& inst : instancesOf(o)) {
                if (o.access != SNMP_WRITEONLY && o.refused.count(inst) == 0)
                    all.push_back(inst);
            }
        }
        std::sort(m.rawAll.begin(), m.rawAll.end());
        std::sort(all.begin(), all.end());
        model = &m;

        for (const ModelObject& o : m.objects) {
            Arcs reg = o.prefix;
            for (int d = 0; d < o.numIndexes; ++d)
                reg.push_back(o.kind == SNMP_RAW_TABULAR ? 77 : o.base);
            add(new SnmpObject(o.kind, SNMP_INTEGER, o.access, text(reg).c_str(),
                               o.access == SNMP_WRITEONLY ? nullptr : modelGet, nullptr,
                               o.kind == SNMP_TABULAR ? modelCount : nullptr, o.numIndexes, o.base,
                               o.kind == SNMP_RAW_TABULAR ? modelEnum : nullptr));
        }
    }

    std::string successor(const Arcs& request) const
    {
        // upper_bound finds the first entry strictly greater than the request, so a request that
        // is itself an instance gets the one after it.
        auto it = std::upper_bound(all.begin(), all.end(), request);
        return it == all.end() ? "" : text(*it);
    }

    bool answers(const Arcs& request) const { return std::binary_search(all.begin(), all.end(), request); }
};

Arcs randomRequest(std::mt19937& rng, const RandomTable& t)
{
    std::uniform_int_distribution<int> pick(0, 99);
    std::vector<Arcs> pool;
    for (const ModelObject& o : t.m.objects) {
        for (const Arcs& inst : instancesOf(o))
            pool.push_back(inst);
        pool.push_back(o.prefix);
    }
    Arcs r = pool.empty() ? Arcs{1, 3, 6} : pool[pick(rng) % pool.size()];
    switch (pick(rng) % 7) {
    case 0:
        r.resize(pick(rng) % (r.size() + 1));
        break;
    case 1:
        r.push_back(pick(rng) % 4 == 0 ? edgeArc(rng) : static_cast<uint32_t>(pick(rng) % 5));
        break;
    case 2:
        if (!r.empty())
            r.back() += (pick(rng) % 2 == 0 ? 1 : -1);
        break;
    case 3:
        if (!r.empty())
            r.back() = edgeArc(rng);
        break;
    case 4:
        if (r.size() > 1)
            r[r.size() - 2] += 1;
        break;
    case 5:
        if (!r.empty())
            r.back() = edgeArc(rng) + static_cast<uint32_t>(pick(rng) % 2);   // may wrap to 0
        break;
    default:
        break;
    }
    return r;
}

TEST(ObjectTableProperty, FindNextMatchesBruteForceSuccessor)
{
    // The fixed seed makes a failure repeatable: the same standard library builds the same tables
    // and requests on every run.
    std::mt19937 rng(20261221);
    for (int table = 0; table < 300; ++table) {
        RandomTable t(rng);
        for (int q = 0; q < 60; ++q) {
            Arcs request = randomRequest(rng, t);
            SnmpOid oid;
            ASSERT_TRUE(oid.parse(text(request).c_str())) << text(request);
            // Checks that the arcs survive printing and parsing, so a later mismatch points to the
            // lookup and not to the request.
            ASSERT_EQ(arcsOf(oid), request);
            SnmpObject* next = t.objects.findNext(oid);
            std::string got = next == nullptr ? "" : next->getOid().asString();
            ASSERT_EQ(got, t.successor(request)) << "table " << table << " get-next of " << text(request);
            if (next != nullptr) {
                // modelGet stored the last arc in an integer value. Comparing as unsigned lets
                // arcs above 2147483647 match even if they read back as negative.
                ASSERT_EQ(static_cast<uint32_t>(next->getValue().asInteger()),
                          next->getOid().idAt(next->getOid().idSize() - 1));
            }

            SnmpObject* exact = t.objects.find(oid, false);
            ASSERT_EQ(exact != nullptr, t.answers(request)) << "table " << table << " get of " << text(request);
        }
        // A walk from the root visits every answering instance in order.
        std::vector<Arcs> walked;
        // Starts at the prefix shared by all generated objects, which is not an instance itself.
        // Each OID found becomes the next request.
        SnmpOid cur(".1.3.6.1.4.1.47319.9");
        while (SnmpObject* o = t.objects.findNext(cur)) {
            cur = o->getOid();
            walked.push_back(arcsOf(cur));
            // Bounds the walk: if a lookup returned the same or an earlier OID, the loop would
            // never end without this check.
            ASSERT_LE(walked.size(), t.all.size());
        }
        ASSERT_EQ(walked, t.all) << "table " << table;
    }
    // The last table has been destroyed by now, and the pointer would otherwise still refer to its
    // model.
    model = nullptr;
}

}   // namespace
