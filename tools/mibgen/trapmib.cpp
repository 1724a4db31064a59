// Writes QX-SMI (the suite's enterprise subtree) and QX-TRAPS-MIB (the
// SNMPv1 traps the suite sends, as SMIv2 notifications ENTERPRISE.0.SPECIFIC):
// the NIC threshold traps of the NIC trap daemon and every event of the event
// specification file that carries a TrapID.
//
// qxmibgen-traps ROOT EVTSPEC OUTPUT-DIRECTORY
#include "mibtext.h"
#include "nictraps.h"
#include "qxelfmt.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

struct Trap {
    std::string name;
    std::string description;
    std::vector<std::string> objects;   // the variables, in the trap's order
};

// The objects that stand for the trap variables, below qxTrapsVariables.
// On the wire every variable of a trap is named by the trap's enterprise;
// the notifications list these in the variables' order.
struct Variable {
    std::string name;
    unsigned long arc;
    const char* syntax;
    std::string description;
};

const char NIC_CODE[] = "qxTrapsNicCode";
const char NIC_MESSAGE[] = "qxTrapsNicMessage";
const char EVENT_TEXT[] = "qxTrapsEventText";

std::map<std::string, Variable> variableCatalogue()
{
    std::map<std::string, Variable> v;
    v[NIC_CODE] = {NIC_CODE, 1, "Integer32", "The first variable of a NIC threshold trap: 21."};
    v[NIC_MESSAGE] = {NIC_MESSAGE, 2, "DisplayString", "The second variable of a NIC threshold trap: its message."};
    v[EVENT_TEXT] = {EVENT_TEXT, 3, "DisplayString",
                     "The last variable of an event trap: the event's text, its placeholders filled in."};
    for (int n = 1; n <= 8; ++n) {
        std::string i = std::to_string(n);
        v["qxTrapsEventNumber" + i] = {"qxTrapsEventNumber" + i, 10ul + static_cast<unsigned long>(n), "Integer32",
                                       "Variable " + i +
                                           " of an event trap, a number: the value of the event's "
                                           "placeholder %" +
                                           i + "."};
        v["qxTrapsEventString" + i] = {"qxTrapsEventString" + i, 20ul + static_cast<unsigned long>(n), "DisplayString",
                                       "Variable " + i +
                                           " of an event trap, a text: the value of the event's "
                                           "placeholder %" +
                                           i + "."};
    }
    return v;
}

// The variables of an event trap as the event trap daemon builds them: one
// per placeholder up to the highest (a number where the template gives a
// number, otherwise a text), then the event's text.
std::vector<std::string> eventVariables(std::map<std::string, std::string>& keys)
{
    const std::string& text = keys["String"];
    int highest = 0;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '%')
            continue;
        if (text[i + 1] >= '1' && text[i + 1] <= '8')
            highest = std::max(highest, text[i + 1] - '0');
        else
            ++i;
    }
    std::vector<std::string> out;
    for (int n = 1; n <= highest; ++n) {
        std::string key = keys["Varbind" + std::to_string(n)];
        bool number = false;
        if (!key.empty()) {
            // A template's type does not depend on the record.
            EvtStruct blank;
            memset(&blank, 0, sizeof blank);
            CAttrValue value;
            QXELFMT_GetToken(VARBIND_OUTPUT, key.c_str(), &blank, &value);
            number = value.asnType() == ASN_TAG_INTEGER;
        }
        out.push_back((number ? "qxTrapsEventNumber" : "qxTrapsEventString") + std::to_string(n));
    }
    out.push_back(EVENT_TEXT);
    return out;
}

// Descriptors are unique across the suite's modules with the module's
// prefix: "nicRxErrorTrap" -> "qxTrapsNicRxErrorTrap", "qxTempLowerCritical"
// -> "qxTrapsTempLowerCritical".
std::string qualified(const std::string& name)
{
    std::string rest = name.size() > 2 && name.compare(0, 2, "qx") == 0 && isupper(static_cast<unsigned char>(name[2]))
                           ? name.substr(2)
                           : name;
    rest[0] = static_cast<char>(toupper(static_cast<unsigned char>(rest[0])));
    return "qxTraps" + rest;
}

const Arcs ENTERPRISES = {1, 3, 6, 1, 4, 1};

std::string smiModule(const Arcs& root)
{
    std::string t;
    t += "-- Generated at build time; do not edit.\n";
    t += std::string(ROOT_MODULE) + " DEFINITIONS ::= BEGIN\n\n";
    t += "IMPORTS\n    MODULE-IDENTITY, enterprises\n        FROM SNMPv2-SMI;\n\n";
    t += std::string(ROOT_NODE) + " MODULE-IDENTITY\n";
    t += "    LAST-UPDATED \"202612260000Z\"\n    ORGANIZATION \"qxserver\"\n";
    t += "    CONTACT-INFO \"The administrator of this server.\"\n";
    t += "    DESCRIPTION \"The subtree of the qxserver hardware-management suite.\"\n";
    t += "    REVISION \"202612260000Z\"\n    DESCRIPTION \"Generated.\"\n";
    std::string parent = "enterprises";
    std::string nodes;
    for (size_t i = ENTERPRISES.size(); i + 1 < root.size(); ++i) {
        std::string name = i == ENTERPRISES.size() ? "qxEnterprise" : "qxEnterpriseBranch" + std::to_string(root[i]);
        nodes += name + " OBJECT IDENTIFIER ::= { " + parent + " " + std::to_string(root[i]) + " }\n";
        parent = name;
    }
    t += "    ::= { " + parent + " " + std::to_string(root.back()) + " }\n\n";
    t += nodes + "\nEND\n";
    return t;
}

// "[x]" headers start a block; a block with a TrapID is one trap.
bool readEvents(const char* path, const Arcs& root, std::map<Arcs, Trap>* traps)
{
    std::ifstream in(path);
    if (!in)
        return false;
    std::map<std::string, std::string> keys;
    auto flush = [&]() {
        auto id = keys.find("TrapID");
        if (id != keys.end() && keys["SnmpTrap"] != "0") {
            Arcs arcs;
            // Enterprise ".0." specific: the SNMPv1 to SMIv2 mapping.
            if (parseArcs(id->second, &arcs) && arcs.size() > root.size() + 1 &&
                std::equal(root.begin(), root.end(), arcs.begin())) {
                unsigned long specific = arcs.back();
                arcs.back() = 0;
                arcs.push_back(specific);
                if (traps->count(arcs) == 0) {
                    std::string name =
                        keys.count("SymbolicName") ? keys["SymbolicName"] : "qxEventTrap" + std::to_string(specific);
                    (*traps)[arcs] = {qualified(descriptor(name)), keys["String"], eventVariables(keys)};
                }
            }
        }
        keys.clear();
    };
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            flush();
            continue;
        }
        size_t eq = line.find('=');
        if (eq != std::string::npos)
            keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    flush();
    return true;
}

}   // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: %s ROOT EVTSPEC OUTPUT-DIRECTORY\n", argv[0]);
        return 2;
    }
    Arcs root, nic;
    if (!parseArcs(argv[1], &root) || root.size() <= ENTERPRISES.size() + 1 ||
        !std::equal(ENTERPRISES.begin(), ENTERPRISES.end(), root.begin()) || !parseArcs(NIC_TRAP_ENTERPRISE, &nic) ||
        nic != root) {
        fprintf(stderr, "%s: %s is not the enterprise subtree of the NIC traps\n", argv[0], argv[1]);
        return 2;
    }
    std::map<Arcs, Trap> traps;   // full notification identifier -> trap
    const struct {
        const char* name;
        unsigned long specific;
        const char* what;
    } nicTraps[] = {
        {"nicRxErrorTrap", nicRxErrorTrap, "An adapter's receive errors reached a threshold"},
        {"nicTxErrorTrap", nicTxErrorTrap, "An adapter's transmit errors reached a threshold"},
        {"nicUtilizationTrap", nicUtilizationTrap, "An adapter's packet count reached its utilisation threshold"},
    };
    for (const auto& t : nicTraps) {
        Arcs a = root;
        a.push_back(0);
        a.push_back(t.specific);
        traps[a] = {qualified(t.name),
                    std::string(t.what) + " (sent by qxnictrapd; both variables are named by the "
                                          "enterprise: INTEGER 21 and the message text).",
                    {NIC_CODE, NIC_MESSAGE}};
    }
    if (!readEvents(argv[2], root, &traps)) {
        fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[2]);
        return 1;
    }

    std::string text = moduleHeader("QX-TRAPS-MIB",
                                    "    MODULE-IDENTITY, OBJECT-TYPE, NOTIFICATION-TYPE, Integer32\n"
                                    "        FROM SNMPv2-SMI\n    DisplayString\n        FROM SNMPv2-TC\n"
                                    "    " +
                                        std::string(ROOT_NODE) + "\n        FROM " + ROOT_MODULE,
                                    "qxTrapsMIB",
                                    "The SNMPv1 traps of the qxserver suite. Each trap ENTERPRISE/SPECIFIC "
                                    "is the notification ENTERPRISE.0.SPECIFIC.",
                                    ROOT_NODE, 0);
    // Intermediate nodes: enterprises below the root and their ".0" nodes.
    std::map<Arcs, std::string> nodes;
    nodes[Arcs(root.begin(), root.end())] = ROOT_NODE;
    Arcs rootTraps = root;
    rootTraps.push_back(0);
    nodes[rootTraps] = "qxTrapsMIB";
    std::set<std::string> used = {"qxTrapsMIB"};

    // The variables' objects: below root.0.0, the notification of a NIC trap
    // with specific number 0, which no trap has.
    Arcs variablesArcs = rootTraps;
    variablesArcs.push_back(0);
    for (const auto& t : traps) {
        if (t.first == variablesArcs || Arcs(t.first.begin(), t.first.end() - 1) == variablesArcs) {
            fprintf(stderr, "%s: a trap lies on the node of the trap variables\n", argv[0]);
            return 1;
        }
    }
    nodes[variablesArcs] = "qxTrapsVariables";
    used.insert("qxTrapsVariables");
    text += "qxTrapsVariables OBJECT IDENTIFIER ::= { qxTrapsMIB 0 }\n\n";
    std::map<std::string, Variable> catalogue = variableCatalogue();
    std::map<unsigned long, const Variable*> defined;
    for (const auto& t : traps)
        for (const std::string& o : t.second.objects)
            defined[catalogue.at(o).arc] = &catalogue.at(o);
    for (const auto& d : defined) {
        const Variable& v = *d.second;
        used.insert(v.name);
        text += v.name + " OBJECT-TYPE\n    SYNTAX " + v.syntax + "\n    MAX-ACCESS accessible-for-notify\n" +
                "    STATUS current\n    DESCRIPTION \"" + quoted(v.description) +
                " On the wire the variable is named by the trap's enterprise.\"\n" + "    ::= { qxTrapsVariables " +
                std::to_string(v.arc) + " }\n\n";
    }
    for (const auto& t : traps) {
        Arcs a(t.first.begin(), t.first.end() - 1);   // ENTERPRISE.0
        for (size_t n = root.size() + 1; n <= a.size(); ++n) {
            Arcs p(a.begin(), a.begin() + static_cast<long>(n));
            if (nodes.count(p) == 0) {
                std::string name = (p.back() == 0 ? "qxTraps" : "qxTrapEnterprise") + arcSuffix(p, root.size());
                nodes[p] = name;
                used.insert(name);
                text += name + " OBJECT IDENTIFIER ::= { " + nodes.at(Arcs(p.begin(), p.end() - 1)) + " " +
                        std::to_string(p.back()) + " }\n\n";
            }
        }
    }
    for (const auto& t : traps) {
        std::string name = t.second.name;
        if (used.count(name) != 0)
            name += std::to_string(t.first.back());
        used.insert(name);
        std::string objects;
        for (const std::string& o : t.second.objects)
            objects += (objects.empty() ? "" : ", ") + o;
        text += name + " NOTIFICATION-TYPE\n    OBJECTS { " + objects + " }\n    STATUS current\n";
        text += "    DESCRIPTION \"" + quoted(t.second.description) + "\"\n";
        text += "    ::= { " + nodes.at(Arcs(t.first.begin(), t.first.end() - 1)) + " " +
                std::to_string(t.first.back()) + " }\n\n";
    }
    text += "END\n";
    std::string dir = argv[3];
    if (!writeModule(dir + "/QX-SMI.txt", smiModule(root)) || !writeModule(dir + "/QX-TRAPS-MIB.txt", text)) {
        fprintf(stderr, "%s: cannot write into %s\n", argv[0], argv[3]);
        return 1;
    }
    return 0;
}
