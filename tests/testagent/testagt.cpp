/*
 * Serves the test agent's table: getters compute the read-only values from an index or from the
 * arcs of the requested identifier, and loadObjects registers them under kBase. The rows and
 * refusals are those of table.h, whose model states the same rules separately, so a change to a
 * rule here must be made there too. The scalars under .7 live in files below the root prefix,
 * which is how a set in one agent run reaches a get in a later one. A set passes through its text
 * form, a check, the record file and then the store, and can stop at each step.
 */
#include "testagt.h"

#include "agent.h"
#include "log.h"
#include "rootpath.h"
#include "safefile.h"
#include "table.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace qxtestagt {

namespace {

// Arcs of kBase; the index arcs of every object follow its column arcs.
int baseArcs()
{
    // Counted once from kBase itself, so the length checks in rawRowOf and storedOf follow a
    // changed base.
    static const int n = SnmpOid(kBase).idSize();
    return n;
}

bool setText(SnmpValue* value, const std::string& text)
{
    // A length of 0 would mean "C string", which is what an empty text is too.
    return value->setValue(text.c_str(), static_cast<unsigned>(text.size()));
}

// ---------------------------------------------------------------- scalars

bool getTitle(int, SnmpValue* value, const SnmpOid&)
{
    return setText(value, kTitleText);
}

bool getAnswer(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(kAnswer);
}

// ------------------------------------------------------- one-index columns

int rowCount(int, const SnmpOid&)
{
    return kRows;
}

// The index counts from 0 while the row arc counts from 1: index 3 is row 4 and gives 40. Index 2
// is kRefusedRow; rowCount still includes it, because getRowName answers for that row.
bool getRowNumber(int index, SnmpValue* value, const SnmpOid&)
{
    if (index < 0 || index >= kRows || index + 1 == kRefusedRow)
        return false;
    return value->setValue((index + 1) * 10);
}

bool getRowName(int index, SnmpValue* value, const SnmpOid&)
{
    if (index < 0 || index >= kRows)
        return false;
    return setText(value, "row " + std::to_string(index + 1));
}

int base0Count(int, const SnmpOid&)
{
    return kBase0Rows;
}

// With base 0 the index equals the arc, so index 2 gives 102.
bool getBase0(int index, SnmpValue* value, const SnmpOid&)
{
    if (index < 0 || index >= kBase0Rows)
        return false;
    return value->setValue(100 + index);
}

// ------------------------------------------------------ two-index column

// Position 1 is the outer arc; position 2 depends on the outer arc in oid.
int pairCount(int position, const SnmpOid& oid)
{
    if (position == 1)
        return kOuterRows;
    // The outer arc is read second to last, so oid must already have a place for the inner arc
    // when position 2 is asked.
    int at = oid.idSize() - 2;
    if (position != 2 || at < 0)
        return 0;
    int outer = oid.idAt(at);
    // The range test also guards the array: outer arc 4 has 3 inner rows, outer arc 6 has none.
    return outer >= 1 && outer <= kOuterRows ? kInnerRows[outer - 1] : 0;
}

bool getPair(int, SnmpValue* value, const SnmpOid& oid)
{
    int n = oid.idSize();
    if (n < 2)
        return false;
    int outer = oid.idAt(n - 2);
    int inner = oid.idAt(n - 1);
    // The outer arc is checked before it indexes kInnerRows. Arcs 4.3 give 403, while 3.1 is
    // refused because that row is empty.
    if (outer < 1 || outer > kOuterRows || inner < 1 || inner > kInnerRows[outer - 1])
        return false;
    return value->setValue(outer * 100 + inner);
}

// ------------------------------------------------------- raw tabular table

// One enumerator for both columns: first every instance of column 1, then of 2.
int rawPosition = 0;

// The position is shared between calls, so a walk must begin with first set, and two walks cannot
// be interleaved. With 5 rows, positions 0 to 4 are column 1 and 5 to 9 column 2: position 7
// yields .5.1.2.10.1. The instances ascend only because kRawRows is itself sorted.
bool enumRaw(bool first, SnmpOid& oid)
{
    rawPosition = first ? 0 : rawPosition + 1;
    if (rawPosition >= 2 * kRawCount)
        return false;
    const RawIndex& row = kRawRows[rawPosition % kRawCount];
    oid.parse(kBase);
    oid.append(5);
    oid.append(1);
    oid.append(rawPosition / kRawCount + 1);
    oid.append(row.a);
    oid.append(row.b);
    return true;
}

const RawIndex* rawRowOf(const SnmpOid& oid)
{
    int n = oid.idSize();
    // Five arcs follow the base: 5, 1, the column, a and b. Only a and b are compared, so both
    // columns can use this lookup.
    if (n != baseArcs() + 5)
        return nullptr;
    for (const RawIndex& row : kRawRows) {
        if (row.a == oid.idAt(n - 2) && row.b == oid.idAt(n - 1))
            return &row;
    }
    return nullptr;
}

bool getRawNumber(int, SnmpValue* value, const SnmpOid& oid)
{
    const RawIndex* row = rawRowOf(oid);
    return row != nullptr && value->setValue(row->a);
}

bool getRawName(int, SnmpValue* value, const SnmpOid& oid)
{
    const RawIndex* row = rawRowOf(oid);
    return row != nullptr && setText(value, std::to_string(row->a) + "/" + std::to_string(row->b));
}

// ---------------------------------------------------- what setters receive

// The value as the record shows it: asString, or lower-case hex pairs for an
// octet string (the form snmpd delivers, which parseValue reads back).
std::string valueText(const SnmpValue& value)
{
    switch (value.getType()) {
    case SNMP_STRING:
    case SNMP_OBJID:
        // Built from the length, not as a C string, so that a NUL inside the value survives for
        // acceptable() to find.
        return std::string(reinterpret_cast<const char*>(value.getBytes()), value.getLength());
    case SNMP_OCTET_STRING: {
        std::string hex;
        for (unsigned i = 0; i < value.getLength(); ++i) {
            char pair[4];
            snprintf(pair, sizeof pair, "%02x", value.getBytes()[i]);
            if (i > 0)
                hex += ' ';
            hex += pair;
        }
        return hex;
    }
    default:
        return value.asString();
    }
}

// A write may take only part of the text, so the loop goes on from what was done. A result of 0
// counts as failure, which keeps it from spinning.
bool writeAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Appends "name typeword value" as one line; false when it could not.
bool record(const char* name, const SnmpValue& value, const std::string& text)
{
    std::string path = qxPath(kRecordFile);
    // O_APPEND keeps the lines of earlier sets, and O_NOFOLLOW makes the open fail when the file
    // name itself is a symbolic link.
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        log(LOG_WARNING, "Cannot open %s: %s\n", path.c_str(), strerror(errno));
        return false;
    }
    bool ok = writeAll(fd, std::string(name) + " " + value.typeAsString() + " " + text + "\n");
    if (close(fd) != 0)
        ok = false;
    if (!ok)
        log(LOG_WARNING, "Cannot write %s\n", path.c_str());
    return ok;
}

// A value that would break the record's one line, or the answer's three.
bool acceptable(const SnmpValue& value, const std::string& text)
{
    // The explicit length 3 keeps the NUL in the set of refused characters; without it the literal
    // would end before it.
    if (value.getType() == SNMP_STRING)
        return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
    if (value.getType() == SNMP_OBJID)
        return SnmpOid().parse(text.c_str()) && !text.empty();
    return true;
}

// Only leaves a record: nothing is stored, and the object is registered without a getter.
bool setWriteOnly(int, const SnmpValue& value, const SnmpOid&)
{
    return record("woInteger", value, valueText(value));
}

// ------------------------------------------------------- stored scalars

const StoredScalar* storedOf(const SnmpOid& oid)
{
    int n = oid.idSize();
    // Three arcs follow the base, 7.N.0, so N is the second to last.
    if (n != baseArcs() + 3)
        return nullptr;
    for (const StoredScalar& s : kStored) {
        if (static_cast<uint32_t>(s.arc) == oid.idAt(n - 2))
            return &s;
    }
    return nullptr;
}

std::string storePath(const StoredScalar& s)
{
    // The directory of this path never exists, so the store fails on each set, while a get finds
    // no file and answers the initial value.
    if (strcmp(s.name, "rwFailing") == 0)
        return qxPath(kFailingStore);
    return qxPath(std::string(kStorePrefix) + s.name);
}

bool getStored(int, SnmpValue* value, const SnmpOid& oid)
{
    const StoredScalar* s = storedOf(oid);
    if (s == nullptr)
        return false;
    std::string text;
    int rc = readWholeFile(storePath(*s), text);
    // Only a missing file means "never set"; another read error fails the get instead of passing
    // off the initial value as the stored one.
    if (rc == ENOENT)
        text = s->initial;
    else if (rc != 0)
        return false;
    return value->parseValue(text.c_str());
}

bool setStored(int, const SnmpValue& value, const SnmpOid& oid)
{
    const StoredScalar* s = storedOf(oid);
    if (s == nullptr)
        return false;
    std::string text = valueText(value);
    if (!acceptable(value, text)) {
        snmpSetError(SNMP_ERR_WRONG_VALUE);
        return false;
    }
    // Recorded before the guard and the store, so a set of rwGuarded to 13 leaves its line in the
    // record although the stored value stays as it was. The same holds for rwFailing.
    if (!record(s->name, value, text))
        return false;
    if (strcmp(s->name, "rwGuarded") == 0 && value.asInteger() == kGuardedRefused) {
        snmpSetError(SNMP_ERR_WRONG_VALUE);
        return false;
    }
    int rc = safeRewrite(storePath(*s), text);
    // Unlike the two refusals above, a failed store names no error word of its own.
    if (rc != 0) {
        log(LOG_WARNING, "Cannot store %s: %s\n", s->name, strerror(rc));
        return false;
    }
    return true;
}

SNMP_TYPE typeOf(const char* word)
{
    SnmpValue v;
    v.parseType(word);
    return v.getType();
}

}   // namespace

bool loadObjects(const AgentRequest&)
{
    const SNMP_ACCESS RO = SNMP_READONLY;
    SnmpRegistrar add(objects, kBase);
    add.scalar(".1.1.0", SNMP_STRING, RO, getTitle);
    add.scalar(".1.2.0", SNMP_INTEGER, RO, getAnswer);
    // Each column is given as its first instance, index arcs included; the braces hold the count
    // function, the number of index arcs and their base.
    add.column(".2.1.1.1", {rowCount, 1, 1}, SNMP_INTEGER, RO, getRowNumber);
    add.column(".2.1.2.1", {rowCount, 1, 1}, SNMP_STRING, RO, getRowName);
    add.column(".3.1.1.0", {base0Count, 1, 0}, SNMP_GAUGE, RO, getBase0);
    add.column(".4.1.1.1.1", {pairCount, 2, 1}, SNMP_COUNTER, RO, getPair);
    add.rawColumn(".5.1.1.0.0", 2, enumRaw, SNMP_INTEGER, RO, getRawNumber);
    add.rawColumn(".5.1.2.0.0", 2, enumRaw, SNMP_STRING, RO, getRawName);
    add.scalar(".6.0", SNMP_INTEGER, SNMP_WRITEONLY, nullptr, setWriteOnly);
    for (const StoredScalar& s : kStored) {
        std::string arcs = ".7." + std::to_string(s.arc) + ".0";
        add.scalar(arcs.c_str(), typeOf(s.typeWord), SNMP_READWRITE, getStored, setStored);
    }
    return true;
}

}   // namespace qxtestagt
