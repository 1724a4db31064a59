/*
 * Answers get, get-next and set for one MIB object by working out which instance a request names
 * or precedes and then calling the registered callbacks. The searches leave the instance they
 * settle on in oid, and fetchValue and setValue act on that instance. Tabular instances are
 * computed from row counts, raw ones are read from an enumerator, and a scalar has only its
 * registered identifier. A failed set leaves its reason in error, which may come from a file-wide
 * word named by the setter.
 */
#include "object.h"

#include <climits>
#include <cstdint>

namespace {
std::string setErrorWord;
}

void snmpSetError(const char* word)
{
    // std::string must not be assigned from a null pointer, so null becomes the empty word.
    setErrorWord = word != nullptr ? word : "";
}

const char* snmpSetErrorWord()
{
    return setErrorWord.c_str();
}

SnmpObject::SnmpObject(SNMP_OBJECT_TYPE type_, SNMP_TYPE valueType, SNMP_ACCESS access, const char* oidText,
                       SNMP_GET_FUNC getFunc_, SNMP_SET_FUNC setFunc_, SNMP_COUNT_FUNC countFunc_, int numIndexes_,
                       int indexBase_, SNMP_ENUM_OID_FUNC enumOidFunc_)
    : regOid(oidText), oid(regOid), value(access, valueType), getFunc(getFunc_), setFunc(setFunc_),
      countFunc(countFunc_), type(type_), numIndexes(numIndexes_), indexBase(indexBase_), enumOidFunc(enumOidFunc_)
{
    // An index count outside the identifier's length would make prefixLength() negative or too
    // long. A scalar has no index arcs, so its prefix is the whole identifier.
    if (type == SNMP_SCALAR || numIndexes < 0 || numIndexes > regOid.idSize())
        numIndexes = 0;
}

// Rows at a 1-based index position, under the earlier arcs already set in work. A missing count
// function or a negative answer means no rows, so callers can use the result directly as a bound.
int SnmpObject::rowCount(int position, const SnmpOid& work) const
{
    if (countFunc == nullptr)
        return 0;
    int n = countFunc(position, work);
    return n < 0 ? 0 : n;
}

// The row a getter or setter receives: the last arc less the base. Instances
// whose row would be negative (or overflow) do not exist for the getter. A
// raw column's instances come from its enumerator and its getter finds them
// by the identifier, so an arc beyond the int range still answers; the row it
// receives then stops at INT_MAX.
bool SnmpObject::rowOf(const SnmpOid& instance, int* row) const
{
    if (instance.idSize() == 0) {
        *row = 0;
        return type == SNMP_SCALAR;
    }
    if (type == SNMP_SCALAR) {
        *row = 0;
        return true;
    }
    // Needs 64 bits: at base 1, arc 4294967295 gives 4294967294, which is refused for a tabular
    // column and becomes INT_MAX for a raw one.
    int64_t r = static_cast<int64_t>(instance.idAt(instance.idSize() - 1)) - indexBase;
    if (type == SNMP_RAW_TABULAR && r > INT_MAX)
        r = INT_MAX;
    if (r < 0 || r > INT_MAX)
        return false;
    *row = static_cast<int>(r);
    return true;
}

bool SnmpObject::isEqual(const SnmpOid& request)
{
    switch (type) {
    case SNMP_SCALAR:
        if (request != regOid)
            return false;
        oid = regOid;
        return true;

    case SNMP_TABULAR: {
        int p = prefixLength();
        if (request.idSize() != regOid.idSize() || !request.samePrefix(regOid, p))
            return false;
        // work takes the request's arcs one by one, so each row count is asked under the rows
        // already accepted. At base 1 with three rows, arc 3 gives a = 2 and passes, while arc 0
        // (a = -1) and arc 4 (a = 3) fail.
        SnmpOid work(regOid);
        for (int t = 1; t <= numIndexes; ++t) {
            int at = p + t - 1;
            int64_t a = static_cast<int64_t>(request.idAt(at)) - indexBase;
            if (a < 0)
                return false;
            if (a >= rowCount(t, work))
                return false;
            work.setIdAt(at, request.idAt(at));
        }
        oid = work;
        return true;
    }

    case SNMP_RAW_TABULAR: {
        if (enumOidFunc == nullptr)
            return false;
        int p = prefixLength();
        SnmpOid cur(request);
        // The enumerator changes cur, so the match is made against the untouched request, and "no"
        // is known only once the enumerator runs out.
        for (bool ok = enumOidFunc(true, cur); ok; ok = enumOidFunc(false, cur)) {
            if (cur.samePrefix(regOid, p) && cur == request) {
                oid = cur;
                return true;
            }
        }
        return false;
    }
    }
    return false;
}

// Smallest index tuple at positions >= position, the earlier ones fixed in work.
bool SnmpObject::firstCompletion(SnmpOid& work, int position)
{
    if (position > numIndexes)
        return true;
    int p = prefixLength();
    int at = p + position - 1;
    // Back to the base first, so that the count function sees no arcs left from an earlier
    // attempt.
    for (int t = position; t <= numIndexes; ++t)
        work.setIdAt(p + t - 1, static_cast<uint32_t>(indexBase));
    int count = rowCount(position, work);
    // A row with nothing below it is passed over for the next one. With two indexes at base 1, an
    // empty row 1 and one inner row under row 2, the result ends in .2.1.
    for (int64_t off = 0; off < count; ++off) {
        int64_t arc = indexBase + off;
        if (arc < 0 || arc > UINT32_MAX)
            break;
        work.setIdAt(at, static_cast<uint32_t>(arc));
        for (int t = position + 1; t <= numIndexes; ++t)
            work.setIdAt(p + t - 1, static_cast<uint32_t>(indexBase));
        if (firstCompletion(work, position + 1))
            return true;
    }
    return false;
}

// Smallest completion greater than the request; positions before `position`
// already equal the request's arcs.
bool SnmpObject::successor(SnmpOid& work, const SnmpOid& request, int position)
{
    int p = prefixLength();
    int at = p + position - 1;
    if (at >= request.idSize())   // the request is a leading part of every completion
        return firstCompletion(work, position);

    for (int t = position; t <= numIndexes; ++t)
        work.setIdAt(p + t - 1, static_cast<uint32_t>(indexBase));
    int count = rowCount(position, work);
    int64_t s = static_cast<int64_t>(request.idAt(at)) - indexBase;

    // Instances under the request's own row precede those of later rows, so that row is tried
    // first. At the last position the same arc could give nothing greater than the request.
    if (position < numIndexes && s >= 0 && s < count) {
        work.setIdAt(at, request.idAt(at));
        if (successor(work, request, position + 1))
            return true;
    }
    // Starts at the next row, or at the first when the request's arc is below the base. For index
    // arcs 2.3 at base 1, with three rows at both levels, the inner search finds nothing after 3;
    // here s = 1, so the next arc is 3 and the result 3.1.
    for (int64_t off = s + 1 < 0 ? 0 : s + 1; off < count; ++off) {
        int64_t arc = indexBase + off;
        if (arc < 0 || arc > UINT32_MAX)
            break;
        work.setIdAt(at, static_cast<uint32_t>(arc));
        for (int t = position + 1; t <= numIndexes; ++t)
            work.setIdAt(p + t - 1, static_cast<uint32_t>(indexBase));
        if (firstCompletion(work, position + 1))
            return true;
    }
    return false;
}

bool SnmpObject::nextInstance(const SnmpOid& after, SnmpOid& found)
{
    if (type == SNMP_RAW_TABULAR) {
        // The enumerator yields ascending instances, possibly of several columns.
        if (enumOidFunc == nullptr)
            return false;
        int p = prefixLength();
        SnmpOid cur(after);
        for (bool ok = enumOidFunc(true, cur); ok; ok = enumOidFunc(false, cur)) {
            // Strictly after, so that a search repeated from the last result moves on even if the
            // enumerator yields that result again.
            if (cur.samePrefix(regOid, p) && after < cur) {
                found = cur;
                return true;
            }
        }
        return false;
    }
    if (type == SNMP_SCALAR) {
        if (!(after < regOid))
            return false;
        found = regOid;
        return true;
    }
    // Tabular: compare the request with the column's prefix first.
    int p = prefixLength();
    SnmpOid work(regOid);
    int n = after.idSize() < p ? after.idSize() : p;
    for (int i = 0; i < n; ++i) {
        // The first differing arc decides for the whole column. With prefix .1.3.5, request
        // .1.3.4.9 gets the first instance and .1.3.6 gets none.
        if (after.idAt(i) != regOid.idAt(i)) {
            if (after.idAt(i) > regOid.idAt(i))
                return false;
            if (!firstCompletion(work, 1))
                return false;
            found = work;
            return true;
        }
    }
    // All compared arcs are equal here: a request shorter than the prefix precedes every instance,
    // otherwise its index arcs decide.
    bool ok = after.idSize() < p ? firstCompletion(work, 1) : successor(work, after, 1);
    if (ok)
        found = work;
    return ok;
}

bool SnmpObject::isLess(const SnmpOid& request)
{
    if (value.getAccess() == SNMP_WRITEONLY)
        return false;
    SnmpOid found;
    if (!nextInstance(request, found))
        return false;
    oid = found;
    return true;
}

bool SnmpObject::findNextAnswering(const SnmpOid& request, const SnmpThrowNote* thrown)
{
    if (value.getAccess() == SNMP_WRITEONLY)
        return false;
    if (type != SNMP_RAW_TABULAR) {
        // Every instance begins with the prefix: when the request already lies
        // past it, nothing here follows. Most objects of a walk end here,
        // before anything is copied.
        int p = prefixLength();
        int n = request.idSize() < p ? request.idSize() : p;
        for (int i = 0; i < n; ++i) {
            if (request.idAt(i) != regOid.idAt(i)) {
                if (request.idAt(i) > regOid.idAt(i))
                    return false;
                // A smaller arc puts the request before the whole prefix, so the search must still
                // run.
                break;
            }
        }
    }
    SnmpOid after(request);
    SnmpOid found;
    if (thrown == nullptr) {
        while (nextInstance(after, found)) {
            // Set before the getter runs because fetchValue reads it; after a false result, oid
            // may therefore name a refused instance.
            oid = found;
            if (fetchValue())
                return true;
            after = found;
        }
        return false;
    }
    for (;;) {
        try {
            if (!nextInstance(after, found))
                return false;
        } catch (...) {
            thrown->note(thrown->context);
            return false;
        }
        oid = found;
        try {
            if (fetchValue())
                return true;
        } catch (...) {
            thrown->note(thrown->context);
        }
        after = found;
    }
}

bool SnmpObject::fetchValue()
{
    if (value.getAccess() == SNMP_WRITEONLY || getFunc == nullptr)
        return false;
    int row;
    if (!rowOf(oid, &row))
        return false;
    if (type == SNMP_TABULAR && numIndexes == 1) {
        if (row >= rowCount(row + 1, oid))
            return false;
    }
    return getFunc(row, &value, oid);
}

bool SnmpObject::isWritable() const
{
    SNMP_ACCESS access = value.getAccess();
    return (access == SNMP_READWRITE || access == SNMP_WRITEONLY) && setFunc != nullptr;
}

// The row and the identifier passed to the setter come from oid, so isEqual must have matched the
// target first.
bool SnmpObject::setValue(const SnmpValue& newValue)
{
    SNMP_ACCESS access = value.getAccess();
    // Checked before the type, so a read-only object answers not-writable whatever type is sent.
    if (!isWritable()) {
        error = SNMP_ERR_NOT_WRITABLE;
        return false;
    }
    if (newValue.getType() != value.getType()) {
        error = SNMP_ERR_WRONG_TYPE;
        return false;
    }
    int row;
    if (!rowOf(oid, &row)) {
        error = SNMP_ERR_NOT_WRITABLE;
        return false;
    }
    // Without this, a setter that fails without giving a reason would report the word left by an
    // earlier call.
    setErrorWord.clear();
    if (setFunc(row, newValue, oid)) {
        value = newValue;
        value.setAccess(access);   // the registered access mode stays
        return true;
    }
    error = setErrorWord.empty() ? SNMP_ERR_COMMIT_FAILED : setErrorWord;
    return false;
}
