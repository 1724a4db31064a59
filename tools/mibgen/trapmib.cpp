// Writes QX-SMI (the suite's enterprise subtree) and QX-TRAPS-MIB (the
// SNMPv1 traps the suite sends, as SMIv2 notifications ENTERPRISE.0.SPECIFIC):
// the NIC threshold traps of the NIC trap daemon and every event of the event
// specification file that carries a TrapID.
//
// qxmibgen-traps ROOT EVTSPEC OUTPUT-DIRECTORY
#include "mibtext.h"
#include "nictrapd.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>

namespace {

struct Trap {
    std::string name;
    std::string description;
};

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
                    std::string name = keys.count("SymbolicName") ? keys["SymbolicName"]
                                                                  : "qxEventTrap" + std::to_string(specific);
                    (*traps)[arcs] = {descriptor(name), keys["String"]};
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

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: %s ROOT EVTSPEC OUTPUT-DIRECTORY\n", argv[0]);
        return 2;
    }
    Arcs root, nic;
    if (!parseArcs(argv[1], &root) || root.size() <= ENTERPRISES.size() + 1 ||
        !std::equal(ENTERPRISES.begin(), ENTERPRISES.end(), root.begin()) ||
        !parseArcs(NIC_TRAP_ENTERPRISE, &nic) || nic != root) {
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
        traps[a] = {t.name, std::string(t.what) + " (sent by qxnictrapd; both variables are named by the "
                                                  "enterprise: INTEGER 21 and the message text)."};
    }
    if (!readEvents(argv[2], root, &traps)) {
        fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[2]);
        return 1;
    }

    std::string text = moduleHeader("QX-TRAPS-MIB", "    MODULE-IDENTITY, NOTIFICATION-TYPE\n        FROM SNMPv2-SMI\n"
                                    "    " + std::string(ROOT_NODE) + "\n        FROM " + ROOT_MODULE,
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
        text += name + " NOTIFICATION-TYPE\n    STATUS current\n";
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
