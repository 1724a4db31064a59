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

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

struct Column {
    std::string name;
    SNMP_TYPE type;
    SNMP_ACCESS access;
    std::string function;
    bool shared = false;   // the getter serves other objects too
};

struct Table {
    Arcs entry;                       // relative to the subtree
    int indexes = 0;
    std::map<unsigned long, Column> columns;
    std::string name;                 // "...Table"; the entry is "...Entry"
};

const char* syntaxOf(SNMP_TYPE type)
{
    switch (type) {
    case SNMP_COUNTER: return "Counter32";
    case SNMP_INTEGER: return "Integer32";
    case SNMP_GAUGE: return "Gauge32";
    case SNMP_IPADDRESS: return "IpAddress";
    case SNMP_OBJID: return "OBJECT IDENTIFIER";
    case SNMP_STRING: return "DisplayString";
    case SNMP_OCTET_STRING: return "OCTET STRING";
    case SNMP_TIMETICKS: return "TimeTicks";
    default: return nullptr;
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
    if (n.size() > 3 && (n.compare(0, 3, "get") == 0 || n.compare(0, 3, "set") == 0))
        n.erase(0, 3);
    return descriptor(n);
}

std::string capitalised(std::string s)
{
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
        if (c.second.shared)
            continue;
        if (first) {
            stem = c.second.name;
            first = false;
            continue;
        }
        size_t n = 0;
        while (n < stem.size() && n < c.second.name.size() && stem[n] == c.second.name[n])
            ++n;
        stem.erase(n);
    }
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
    return stem.size() >= 3 ? stem : std::string();
}

// Descriptors are unique across the suite's modules only with the module's
// prefix: "agentIndex" -> "qxSysAgentIndex", "nicDrvConfigName" (already
// the module's stem) -> "qxNicDrvConfigName".
std::string qualified(const std::string& name, const std::string& stem)
{
    std::string lowerStem = stem;
    lowerStem[0] = static_cast<char>(tolower(static_cast<unsigned char>(lowerStem[0])));
    if (name.compare(0, lowerStem.size(), lowerStem) == 0 && name.size() > lowerStem.size()
        && !islower(static_cast<unsigned char>(name[lowerStem.size()])))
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

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: %s PROGRAM SUBTREE ROOT OUTPUT\n", argv[0]);
        return 2;
    }
    std::string program = argv[1];
    Arcs subtree, root;
    // A subtree is one arc below the suite's root, or (in the numbering
    // managers expect of some objects) anywhere under enterprises.
    const Arcs enterprises = {1, 3, 6, 1, 4, 1};
    bool belowRoot = parseArcs(argv[2], &subtree) && parseArcs(argv[3], &root) && subtree.size() == root.size() + 1
                  && std::equal(root.begin(), root.end(), subtree.begin());
    bool belowEnterprises = !belowRoot && subtree.size() > enterprises.size()
                         && std::equal(enterprises.begin(), enterprises.end(), subtree.begin());
    if (!belowRoot && !belowEnterprises) {
        fprintf(stderr, "%s: the subtree %s is neither one arc below %s nor under enterprises\n", argv[0], argv[2],
                argv[3]);
        return 2;
    }
    SymbolTable symbols;
    if (!symbols.load()) {
        fprintf(stderr, "%s: cannot read the program's symbol table\n", argv[0]);
        return 1;
    }
    if (!loadObjects(AgentRequest())) {
        fprintf(stderr, "%s: the agent's objects cannot be registered\n", argv[0]);
        return 1;
    }

    std::string stem = agentStem(program);
    std::string prefix = "qx" + stem;
    std::set<std::string> used;
    auto unique = [&used](std::string name, const Arcs& arcs) {
        if (used.count(name) != 0)
            name += arcSuffix(arcs, 0);
        used.insert(name);
        return name;
    };

    std::map<Arcs, std::pair<std::string, Column>> scalars;   // object arcs -> column
    std::map<Arcs, Table> tables;                              // entry arcs -> table
    for (size_t i = 0; i < objects.size(); ++i) {
        SnmpObject* o = objects.at(i);
        Arcs arcs;
        if (!parseArcs(o->getRegisteredOid().asString(), &arcs) || arcs.size() <= subtree.size() ||
            !std::equal(subtree.begin(), subtree.end(), arcs.begin())) {
            fprintf(stderr, "%s: %s lies outside %s\n", argv[0], o->getRegisteredOid().asString(),
                    argv[2]);
            return 1;
        }
        arcs.erase(arcs.begin(), arcs.begin() + static_cast<long>(subtree.size()));
        Column c;
        c.type = o->getValue().getType();
        c.access = o->getValue().getAccess();
        c.function = o->getGetter() != nullptr ? symbols.nameOf(reinterpret_cast<const void*>(o->getGetter()))
                                               : symbols.nameOf(reinterpret_cast<const void*>(o->getSetter()));
        if (syntaxOf(c.type) == nullptr) {
            fprintf(stderr, "%s: %s has no value type\n", argv[0], o->getRegisteredOid().asString());
            return 1;
        }
        c.name = c.function.empty() ? prefix + "Object" + arcSuffix(arcs, 0) : qualified(objectName(c.function), stem);
        if (o->getType() == SNMP_SCALAR || o->getIndexCount() == 0) {
            // A scalar's instance is its object identifier followed by 0.
            if (arcs.size() < 2 || arcs.back() != 0) {
                fprintf(stderr, "%s: scalar %s does not end in .0\n", argv[0],
                        o->getRegisteredOid().asString());
                return 1;
            }
            arcs.pop_back();
            scalars[arcs] = {c.name, c};
            continue;
        }
        int n = o->getIndexCount();
        if (arcs.size() < static_cast<size_t>(n) + 3) {
            fprintf(stderr, "%s: column %s is too short for a table\n", argv[0],
                    o->getRegisteredOid().asString());
            return 1;
        }
        arcs.resize(arcs.size() - static_cast<size_t>(n));
        unsigned long column = arcs.back();
        arcs.pop_back();
        Table& t = tables[arcs];
        t.entry = arcs;
        if (t.indexes == 0)
            t.indexes = n;
        t.columns[column] = c;
    }

    // SMIv2 allows one row per table, numbered 1: columns registered below
    // another arc of a table node are answered but cannot be described.
    std::string undescribed;
    for (auto it = tables.begin(); it != tables.end();) {
        if (it->first.back() == 1) {
            ++it;
            continue;
        }
        std::string entry = argv[2];
        for (unsigned long arc : it->first)
            entry += "." + std::to_string(arc);
        for (const auto& c : it->second.columns)
            undescribed += "--   " + entry + "." + std::to_string(c.first) + ".ROW (" +
                           (c.second.function.empty() ? "no getter" : c.second.function) + ")\n";
        it = tables.erase(it);
    }

    // A getter that answers several objects (a fixed value, say) names none
    // of them alone: in a table its columns become STEM + getter + column.
    std::map<std::string, int> uses;
    for (const auto& s : scalars)
        ++uses[s.second.first];
    for (const auto& t : tables)
        for (const auto& c : t.second.columns)
            ++uses[c.second.name];
    for (auto& t : tables) {
        for (auto& c : t.second.columns)
            c.second.shared = uses[c.second.name] > 1;
        std::string s = commonStem(t.second.columns);
        for (auto& c : t.second.columns) {
            if (c.second.shared && !s.empty())
                c.second.name = s + capitalised(c.second.name) + std::to_string(c.first);
        }
    }

    // Names: columns and scalars first (they are the getters' own), then tables.
    for (auto& s : scalars)
        s.second.first = unique(s.second.first, s.first);
    for (auto& t : tables) {
        for (auto& c : t.second.columns) {
            Arcs a = t.first;
            a.push_back(c.first);
            c.second.name = unique(c.second.name, a);
        }
    }
    std::map<Arcs, std::string> named;   // every defined node, relative arcs -> descriptor
    named[Arcs()] = prefix + "MIB";
    for (auto& t : tables) {
        std::string s = commonStem(t.second.columns);
        Arcs tableArcs(t.first.begin(), t.first.end() - 1);
        if (s.empty() || used.count(s + "Table") != 0 || used.count(s + "Entry") != 0)
            s = prefix + "T" + arcSuffix(tableArcs, 0);
        t.second.name = s;
        used.insert(s + "Table");
        used.insert(s + "Entry");
        named[tableArcs] = s + "Table";
        named[t.first] = s + "Entry";
    }
    for (auto& s : scalars)
        named[s.first] = s.second.first;
    for (auto& t : tables) {
        for (auto& c : t.second.columns) {
            Arcs a = t.first;
            a.push_back(c.first);
            named[a] = c.second.name;
        }
    }
    // Groups: every ancestor without a name of its own.
    std::map<Arcs, std::string> groups;
    for (const auto& n : named) {
        Arcs a = n.first;
        while (!a.empty()) {
            a.pop_back();
            if (named.count(a) == 0 && groups.count(a) == 0)
                groups[a] = unique(prefix + "Group" + arcSuffix(a, 0), a);
        }
    }
    for (const auto& g : groups)
        named[g.first] = g.second;
    auto parentOf = [&named](const Arcs& a) {
        return named.at(Arcs(a.begin(), a.end() - 1));
    };

    std::set<std::string> smi = {"MODULE-IDENTITY", "OBJECT-TYPE"};
    bool displayString = false;
    auto note = [&](SNMP_TYPE type) {
        std::string s = syntaxOf(type);
        if (s == "DisplayString")
            displayString = true;
        else if (s != "OBJECT IDENTIFIER" && s != "OCTET STRING")
            smi.insert(s);
    };
    for (const auto& s : scalars)
        note(s.second.second.type);
    for (const auto& t : tables)
        for (const auto& c : t.second.columns)
            note(c.second.type);
    std::string imports;
    std::string list;
    for (const std::string& s : smi)
        list += (list.empty() ? "" : ", ") + s;
    imports += "    " + list + "\n        FROM SNMPv2-SMI\n";
    if (displayString)
        imports += "    DisplayString\n        FROM SNMPv2-TC\n";
    if (belowRoot)
        imports += std::string("    ") + ROOT_NODE + "\n        FROM " + ROOT_MODULE;
    else
        imports.replace(imports.find("\n        FROM SNMPv2-SMI"), 0, ", enterprises");

    std::string module = "QX-";
    for (char ch : stem)
        module += static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    module += "-MIB";
    std::string text = moduleHeader(module, imports, prefix + "MIB",
                                    "The objects that " + program + " answers as snmpd's pass agent.",
                                    belowRoot ? ROOT_NODE : "enterprises",
                                    belowRoot ? std::to_string(subtree.back()) : arcsBelow(subtree, enterprises.size()));

    auto objectType = [&](const std::string& name, const Column& c, const std::string& parent, unsigned long arc,
                          bool index) {
        std::string t = name + " OBJECT-TYPE\n";
        t += "    SYNTAX " + (index ? indexSyntax(c.type) : std::string(syntaxOf(c.type))) + "\n";
        t += std::string("    MAX-ACCESS ") + accessOf(c.access) + "\n";
        t += "    STATUS current\n";
        std::string d = c.function.empty() ? "Answered by " + program + "."
                                           : "Answered by " + program + " through " + c.function + ".";
        if (c.access == SNMP_WRITEONLY)
            d += " Write-only: a read answers nothing.";
        t += "    DESCRIPTION \"" + quoted(d) + "\"\n";
        t += "    ::= { " + parent + " " + std::to_string(arc) + " }\n\n";
        return t;
    };

    // Definitions in identifier order.
    for (const auto& n : named) {
        const Arcs& a = n.first;
        if (a.empty())
            continue;
        if (groups.count(a) != 0) {
            text += n.second + " OBJECT IDENTIFIER ::= { " + parentOf(a) + " " + std::to_string(a.back()) + " }\n\n";
            continue;
        }
        auto s = scalars.find(a);
        if (s != scalars.end()) {
            text += objectType(s->second.first, s->second.second, parentOf(a), a.back(), false);
            continue;
        }
        auto e = tables.find(a);
        if (e != tables.end()) {
            const Table& t = e->second;
            std::string entryType = capitalised(t.name) + "Entry";
            std::string index;
            int k = 0;
            for (const auto& c : t.columns) {
                if (k++ == t.indexes)
                    break;
                index += (index.empty() ? "" : ", ") + c.second.name;
            }
            text += t.name + "Entry OBJECT-TYPE\n    SYNTAX " + entryType +
                    "\n    MAX-ACCESS not-accessible\n    STATUS current\n" +
                    "    DESCRIPTION \"A row of " + t.name + "Table.\"\n    INDEX { " + index + " }\n" +
                    "    ::= { " + parentOf(a) + " " + std::to_string(a.back()) + " }\n\n";
            text += entryType + " ::= SEQUENCE {\n";
            size_t left = t.columns.size();
            for (const auto& c : t.columns)
                text += "    " + c.second.name + " " + syntaxOf(c.second.type) + (--left ? ",\n" : "\n");
            text += "}\n\n";
            k = 0;
            for (const auto& c : t.columns)
                text += objectType(c.second.name, c.second, t.name + "Entry", c.first, k++ < t.indexes);
            continue;
        }
        Arcs entry = a;
        entry.push_back(0);   // a table node is the parent of an entry
        auto tableOf = tables.end();
        for (auto it = tables.begin(); it != tables.end(); ++it) {
            if (Arcs(it->first.begin(), it->first.end() - 1) == a)
                tableOf = it;
        }
        if (tableOf != tables.end()) {
            const Table& t = tableOf->second;
            text += t.name + "Table OBJECT-TYPE\n    SYNTAX SEQUENCE OF " + capitalised(t.name) + "Entry" +
                    "\n    MAX-ACCESS not-accessible\n    STATUS current\n" +
                    "    DESCRIPTION \"A table answered by " + program + ".\"\n" +
                    "    ::= { " + parentOf(a) + " " + std::to_string(a.back()) + " }\n\n";
        }
        // Columns are written with their entry.
    }
    if (!undescribed.empty())
        text += "-- Also answered, below the subtree, outside any row this module can describe:\n" + undescribed + "\n";
    text += "END\n";
    if (!writeModule(argv[4], text)) {
        fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[4]);
        return 1;
    }
    return 0;
}
