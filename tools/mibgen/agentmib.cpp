// Writes the SMIv2 module of one pass agent from the agent's own object table:
// the program links the agent's table library, registers the objects as the
// agent does (loadObjects, asked for the whole table) and describes what it
// registered. Object names are the getters' names without "get"; types,
// access and the table structure are the registered ones.
//
// qxmibgen-AGENT PROGRAM SUBTREE ROOT OUTPUT
#include "agent.h"
#include "mibtext.h"
#include "symbols.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// One registered object, scalar or column. The name may be rewritten several times before output,
// while function keeps the symbol as found, for the description.
struct Column {
    std::string name;
    SNMP_TYPE type;
    SNMP_ACCESS access;
    std::string function;
    bool shared = false;   // the getter serves other objects too
};

struct Table {
    Arcs entry;   // relative to the subtree
    int indexes = 0;
    std::map<unsigned long, Column> columns;
    std::string name;   // "...Table"; the entry is "...Entry"
};

const char* syntaxOf(SNMP_TYPE type)
{
    switch (type) {
    case SNMP_COUNTER:
        return "Counter32";
    case SNMP_INTEGER:
        return "Integer32";
    case SNMP_GAUGE:
        return "Gauge32";
    case SNMP_IPADDRESS:
        return "IpAddress";
    case SNMP_OBJID:
        return "OBJECT IDENTIFIER";
    case SNMP_STRING:
        return "DisplayString";
    case SNMP_OCTET_STRING:
        return "OCTET STRING";
    case SNMP_TIMETICKS:
        return "TimeTicks";
    default:
        return nullptr;
    }
}

// SMIv2 has no write-only access: such objects are read-write, and a read
// answers nothing.
const char* accessOf(SNMP_ACCESS access)
{
    return access == SNMP_READONLY ? "read-only" : "read-write";
}

std::string objectName(const std::string& function)
{
    std::string n = function;
    // The prefix goes only when something is left after it: a function called just "get" keeps its
    // name. "set" matters for objects that have no getter.
    if (n.size() > 3 && (n.compare(0, 3, "get") == 0 || n.compare(0, 3, "set") == 0))
        n.erase(0, 3);
    return descriptor(n);
}

std::string capitalised(std::string s)
{
    // The cast is needed because toupper is undefined for negative char values.
    s[0] = static_cast<char>(toupper(static_cast<unsigned char>(s[0])));
    return s;
}

// The longest start shared by all column names that ends where each name
// continues with an upper-case letter ("drvIndex", "drvName" -> "drv").
std::string commonStem(const std::map<unsigned long, Column>& columns)
{
    std::string stem;
    bool first = true;
    for (const auto& c : columns) {
        // A shared getter is named for no table in particular and would cut the stem short, so it
        // has no say here or in the loop below.
        if (c.second.shared)
            continue;
        if (first) {
            stem = c.second.name;
            first = false;
            continue;
        }
        // First the plain common start: "rowNumber" and "rowName" give "rowN".
        size_t n = 0;
        while (n < stem.size() && n < c.second.name.size() && stem[n] == c.second.name[n])
            ++n;
        stem.erase(n);
    }
    // Then letters are dropped until an upper-case letter follows in each unshared name: "rowN" is
    // followed by "u" and "a", "row" by "N" in both, so "row" stays. A single column works too, as
    // its whole name is no boundary and gets shortened the same way.
    while (!stem.empty()) {
        bool boundary = true;
        for (const auto& c : columns) {
            if (c.second.shared)
                continue;
            const std::string& name = c.second.name;
            if (name.size() <= stem.size() || !isupper(static_cast<unsigned char>(name[stem.size()])))
                boundary = false;
        }
        if (boundary)
            break;
        stem.pop_back();
    }
    // Stems of one or two letters count as none, and callers then fall back to other names. With
    // only shared columns the result is empty as well.
    return stem.size() >= 3 ? stem : std::string();
}

// Descriptors are unique across the suite's modules only with the module's
// prefix: "agentIndex" -> "qxSysAgentIndex", "nicDrvConfigName" (already
// the module's stem) -> "qxNicDrvConfigName".
std::string qualified(const std::string& name, const std::string& stem)
{
    std::string lowerStem = stem;
    lowerStem[0] = static_cast<char>(tolower(static_cast<unsigned char>(lowerStem[0])));
    if (name.compare(0, lowerStem.size(), lowerStem) == 0 && name.size() > lowerStem.size() &&
        !islower(static_cast<unsigned char>(name[lowerStem.size()])))
        return "qx" + capitalised(name);
    return "qx" + stem + capitalised(name);
}

// An index column's syntax: the instance arc is a row number.
std::string indexSyntax(SNMP_TYPE type)
{
    if (type == SNMP_INTEGER)
        return "Integer32 (0..2147483647)";
    if (type == SNMP_GAUGE)
        return "Gauge32 (0..4294967295)";
    return syntaxOf(type);
}

// The arcs from position from on, separated by blanks ("47319 2 36").
std::string arcsBelow(const Arcs& arcs, size_t from)
{
    std::string s;
    for (size_t i = from; i < arcs.size(); ++i)
        s += (s.empty() ? "" : " ") + std::to_string(arcs[i]);
    return s;
}

const Arcs ENTERPRISES = {1, 3, 6, 1, 4, 1};

// What the command line names: the agent, where its objects lie and the file.
struct Request {
    const char* self;   // argv[0], for messages
    std::string program;
    const char* subtreeText;   // as given, for messages and comments
    Arcs subtree;
    bool belowRoot = false;   // one arc below the suite's root, else under enterprises
    const char* output;
};

// The objects of the module, relative to the subtree, with the names each
// node receives.
struct Objects {
    std::string stem;                                         // "Nic"
    std::string prefix;                                       // "qxNic"
    std::map<Arcs, std::pair<std::string, Column>> scalars;   // object arcs -> column
    std::map<Arcs, Table> tables;                             // entry arcs -> table
    std::string undescribed;                                  // comment lines for what has no row 1
    std::set<std::string> used;                               // descriptors given so far
    std::map<Arcs, std::string> named;                        // every defined node -> descriptor
    std::map<Arcs, std::string> groups;                       // the nodes that only group others

    // The name, or, once it is taken, the name with the node's arcs.
    std::string unique(std::string name, const Arcs& arcs)
    {
        if (used.count(name) != 0)
            name += arcSuffix(arcs, 0);
        used.insert(name);
        return name;
    }
};

bool parseRequest(int argc, char** argv, Request* r)
{
    if (argc != 5) {
        fprintf(stderr, "usage: %s PROGRAM SUBTREE ROOT OUTPUT\n", argv[0]);
        return false;
    }
    r->self = argv[0];
    r->program = argv[1];
    r->subtreeText = argv[2];
    r->output = argv[4];
    Arcs root;
    // A subtree is one arc below the suite's root, or (in the numbering
    // managers expect of some objects) anywhere under enterprises.
    r->belowRoot = parseArcs(argv[2], &r->subtree) && parseArcs(argv[3], &root) &&
                   r->subtree.size() == root.size() + 1 && std::equal(root.begin(), root.end(), r->subtree.begin());
    bool belowEnterprises = !r->belowRoot && r->subtree.size() > ENTERPRISES.size() &&
                            std::equal(ENTERPRISES.begin(), ENTERPRISES.end(), r->subtree.begin());
    if (!r->belowRoot && !belowEnterprises) {
        fprintf(stderr, "%s: the subtree %s is neither one arc below %s nor under enterprises\n", argv[0], argv[2],
                argv[3]);
        return false;
    }
    return true;
}

// Registers the agent's objects as the agent does, with the whole table asked for.
bool registerObjects(const Request& r, SymbolTable* symbols)
{
    if (!symbols->load()) {
        fprintf(stderr, "%s: cannot read the program's symbol table\n", r.self);
        return false;
    }
    if (!loadObjects(AgentRequest())) {
        fprintf(stderr, "%s: the agent's objects cannot be registered\n", r.self);
        return false;
    }
    return true;
}

// Sorts the registered objects into scalars and table columns, each named
// after its getter (or setter).
bool collectObjects(const Request& r, const SymbolTable& symbols, Objects* m)
{
    for (size_t i = 0; i < objects.size(); ++i) {
        SnmpObject* o = objects.at(i);
        Arcs arcs;
        if (!parseArcs(o->getRegisteredOid().asString(), &arcs) || arcs.size() <= r.subtree.size() ||
            !std::equal(r.subtree.begin(), r.subtree.end(), arcs.begin())) {
            fprintf(stderr, "%s: %s lies outside %s\n", r.self, o->getRegisteredOid().asString(), r.subtreeText);
            return false;
        }
        arcs.erase(arcs.begin(), arcs.begin() + static_cast<long>(r.subtree.size()));
        Column c;
        c.type = o->getValue().getType();
        c.access = o->getValue().getAccess();
        c.function = o->getGetter() != nullptr ? symbols.nameOf(reinterpret_cast<const void*>(o->getGetter()))
                                               : symbols.nameOf(reinterpret_cast<const void*>(o->getSetter()));
        if (syntaxOf(c.type) == nullptr) {
            fprintf(stderr, "%s: %s has no value type\n", r.self, o->getRegisteredOid().asString());
            return false;
        }
        c.name =
            c.function.empty() ? m->prefix + "Object" + arcSuffix(arcs, 0) : qualified(objectName(c.function), m->stem);
        if (o->getType() == SNMP_SCALAR || o->getIndexCount() == 0) {
            // A scalar's instance is its object identifier followed by 0.
            if (arcs.size() < 2 || arcs.back() != 0) {
                fprintf(stderr, "%s: scalar %s does not end in .0\n", r.self, o->getRegisteredOid().asString());
                return false;
            }
            arcs.pop_back();
            m->scalars[arcs] = {c.name, c};
            continue;
        }
        int n = o->getIndexCount();
        if (arcs.size() < static_cast<size_t>(n) + 3) {
            fprintf(stderr, "%s: column %s is too short for a table\n", r.self, o->getRegisteredOid().asString());
            return false;
        }
        arcs.resize(arcs.size() - static_cast<size_t>(n));
        unsigned long column = arcs.back();
        arcs.pop_back();
        Table& t = m->tables[arcs];
        t.entry = arcs;
        if (t.indexes == 0)
            t.indexes = n;
        t.columns[column] = c;
    }
    return true;
}

// SMIv2 allows one row per table, numbered 1: columns registered below
// another arc of a table node are answered but cannot be described. They
// leave the tables for a comment at the module's end.
void setAsideOtherRows(const Request& r, Objects* m)
{
    for (auto it = m->tables.begin(); it != m->tables.end();) {
        if (it->first.back() == 1) {
            ++it;
            continue;
        }
        std::string entry = r.subtreeText;
        for (unsigned long arc : it->first)
            entry += "." + std::to_string(arc);
        for (const auto& c : it->second.columns)
            m->undescribed += "--   " + entry + "." + std::to_string(c.first) + ".ROW (" +
                              (c.second.function.empty() ? "no getter" : c.second.function) + ")\n";
        it = m->tables.erase(it);
    }
}

// A getter that answers several objects (a fixed value, say) names none
// of them alone: in a table its columns become STEM + getter + column.
void renameSharedColumns(Objects* m)
{
    std::map<std::string, int> uses;
    for (const auto& s : m->scalars)
        ++uses[s.second.first];
    for (const auto& t : m->tables)
        for (const auto& c : t.second.columns)
            ++uses[c.second.name];
    for (auto& t : m->tables) {
        for (auto& c : t.second.columns)
            c.second.shared = uses[c.second.name] > 1;
        std::string s = commonStem(t.second.columns);
        for (auto& c : t.second.columns) {
            if (c.second.shared && !s.empty())
                c.second.name = s + capitalised(c.second.name) + std::to_string(c.first);
        }
    }
}

// Gives every node its descriptor: columns and scalars first (they are the
// getters' own), then tables and entries, then the groups, every ancestor
// without a name of its own.
void nameNodes(Objects* m)
{
    for (auto& s : m->scalars)
        s.second.first = m->unique(s.second.first, s.first);
    for (auto& t : m->tables) {
        for (auto& c : t.second.columns) {
            Arcs a = t.first;
            a.push_back(c.first);
            c.second.name = m->unique(c.second.name, a);
        }
    }
    m->named[Arcs()] = m->prefix + "MIB";
    for (auto& t : m->tables) {
        std::string s = commonStem(t.second.columns);
        Arcs tableArcs(t.first.begin(), t.first.end() - 1);
        if (s.empty() || m->used.count(s + "Table") != 0 || m->used.count(s + "Entry") != 0)
            s = m->prefix + "T" + arcSuffix(tableArcs, 0);
        t.second.name = s;
        m->used.insert(s + "Table");
        m->used.insert(s + "Entry");
        m->named[tableArcs] = s + "Table";
        m->named[t.first] = s + "Entry";
    }
    for (auto& s : m->scalars)
        m->named[s.first] = s.second.first;
    for (auto& t : m->tables) {
        for (auto& c : t.second.columns) {
            Arcs a = t.first;
            a.push_back(c.first);
            m->named[a] = c.second.name;
        }
    }
    for (const auto& n : m->named) {
        Arcs a = n.first;
        while (!a.empty()) {
            a.pop_back();
            if (m->named.count(a) == 0 && m->groups.count(a) == 0)
                m->groups[a] = m->unique(m->prefix + "Group" + arcSuffix(a, 0), a);
        }
    }
    for (const auto& g : m->groups)
        m->named[g.first] = g.second;
}

// The IMPORTS clause: the SMI types the objects use, DisplayString, and the
// node the module hangs below.
std::string importsOf(const Request& r, const Objects& m)
{
    std::set<std::string> smi = {"MODULE-IDENTITY", "OBJECT-TYPE"};
    bool displayString = false;
    auto note = [&](SNMP_TYPE type) {
        std::string s = syntaxOf(type);
        if (s == "DisplayString")
            displayString = true;
        else if (s != "OBJECT IDENTIFIER" && s != "OCTET STRING")
            smi.insert(s);
    };
    for (const auto& s : m.scalars)
        note(s.second.second.type);
    for (const auto& t : m.tables)
        for (const auto& c : t.second.columns)
            note(c.second.type);
    std::string imports;
    std::string list;
    for (const std::string& s : smi)
        list += (list.empty() ? "" : ", ") + s;
    imports += "    " + list + "\n        FROM SNMPv2-SMI\n";
    if (displayString)
        imports += "    DisplayString\n        FROM SNMPv2-TC\n";
    if (r.belowRoot)
        imports += std::string("    ") + ROOT_NODE + "\n        FROM " + ROOT_MODULE;
    else
        imports.replace(imports.find("\n        FROM SNMPv2-SMI"), 0, ", enterprises");
    return imports;
}

std::string objectType(const std::string& program, const std::string& name, const Column& c, const std::string& parent,
                       unsigned long arc, bool index)
{
    std::string t = name + " OBJECT-TYPE\n";
    t += "    SYNTAX " + (index ? indexSyntax(c.type) : std::string(syntaxOf(c.type))) + "\n";
    t += std::string("    MAX-ACCESS ") + accessOf(c.access) + "\n";
    t += "    STATUS current\n";
    std::string d =
        c.function.empty() ? "Answered by " + program + "." : "Answered by " + program + " through " + c.function + ".";
    if (c.access == SNMP_WRITEONLY)
        d += " Write-only: a read answers nothing.";
    t += "    DESCRIPTION \"" + quoted(d) + "\"\n";
    t += "    ::= { " + parent + " " + std::to_string(arc) + " }\n\n";
    return t;
}

// An entry with its SEQUENCE type and its columns.
std::string entryDefinition(const std::string& program, const Table& t, const std::string& parent, unsigned long arc)
{
    std::string entryType = capitalised(t.name) + "Entry";
    std::string index;
    int k = 0;
    for (const auto& c : t.columns) {
        if (k++ == t.indexes)
            break;
        index += (index.empty() ? "" : ", ") + c.second.name;
    }
    std::string text = t.name + "Entry OBJECT-TYPE\n    SYNTAX " + entryType +
                       "\n    MAX-ACCESS not-accessible\n    STATUS current\n" + "    DESCRIPTION \"A row of " +
                       t.name + "Table.\"\n    INDEX { " + index + " }\n" + "    ::= { " + parent + " " +
                       std::to_string(arc) + " }\n\n";
    text += entryType + " ::= SEQUENCE {\n";
    size_t left = t.columns.size();
    for (const auto& c : t.columns)
        text += "    " + c.second.name + " " + syntaxOf(c.second.type) + (--left ? ",\n" : "\n");
    text += "}\n\n";
    k = 0;
    for (const auto& c : t.columns)
        text += objectType(program, c.second.name, c.second, t.name + "Entry", c.first, k++ < t.indexes);
    return text;
}

// The definitions of every named node, in identifier order.
std::string definitions(const Request& r, const Objects& m)
{
    auto parentOf = [&m](const Arcs& a) { return m.named.at(Arcs(a.begin(), a.end() - 1)); };
    std::string text;
    for (const auto& n : m.named) {
        const Arcs& a = n.first;
        if (a.empty())
            continue;
        if (m.groups.count(a) != 0) {
            text += n.second + " OBJECT IDENTIFIER ::= { " + parentOf(a) + " " + std::to_string(a.back()) + " }\n\n";
            continue;
        }
        auto s = m.scalars.find(a);
        if (s != m.scalars.end()) {
            text += objectType(r.program, s->second.first, s->second.second, parentOf(a), a.back(), false);
            continue;
        }
        auto e = m.tables.find(a);
        if (e != m.tables.end()) {
            text += entryDefinition(r.program, e->second, parentOf(a), a.back());
            continue;
        }
        auto tableOf = m.tables.end();
        for (auto it = m.tables.begin(); it != m.tables.end(); ++it) {
            if (Arcs(it->first.begin(), it->first.end() - 1) == a)
                tableOf = it;
        }
        if (tableOf != m.tables.end()) {
            const Table& t = tableOf->second;
            text += t.name + "Table OBJECT-TYPE\n    SYNTAX SEQUENCE OF " + capitalised(t.name) + "Entry" +
                    "\n    MAX-ACCESS not-accessible\n    STATUS current\n" + "    DESCRIPTION \"A table answered by " +
                    r.program + ".\"\n" + "    ::= { " + parentOf(a) + " " + std::to_string(a.back()) + " }\n\n";
        }
        // Columns are written with their entry.
    }
    return text;
}

std::string moduleText(const Request& r, const Objects& m)
{
    std::string module = "QX-";
    for (char ch : m.stem)
        module += static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    module += "-MIB";
    std::string text = moduleHeader(
        module, importsOf(r, m), m.prefix + "MIB", "The objects that " + r.program + " answers as snmpd's pass agent.",
        r.belowRoot ? ROOT_NODE : "enterprises",
        r.belowRoot ? std::to_string(r.subtree.back()) : arcsBelow(r.subtree, ENTERPRISES.size()));
    text += definitions(r, m);
    if (!m.undescribed.empty())
        text +=
            "-- Also answered, below the subtree, outside any row this module can describe:\n" + m.undescribed + "\n";
    text += "END\n";
    return text;
}

}   // namespace

int main(int argc, char** argv)
{
    Request request;
    if (!parseRequest(argc, argv, &request))
        return 2;
    SymbolTable symbols;
    if (!registerObjects(request, &symbols))
        return 1;
    Objects m;
    m.stem = agentStem(request.program);
    m.prefix = "qx" + m.stem;
    if (!collectObjects(request, symbols, &m))
        return 1;
    setAsideOtherRows(request, &m);
    renameSharedColumns(&m);
    nameNodes(&m);
    if (!writeModule(request.output, moduleText(request, m))) {
        fprintf(stderr, "%s: cannot write %s\n", request.self, request.output);
        return 1;
    }
    return 0;
}
