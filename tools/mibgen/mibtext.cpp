#include "mibtext.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

const char ROOT_MODULE[] = "QX-SMI";
const char ROOT_NODE[] = "qxServer";

bool parseArcs(const std::string& text, Arcs* arcs)
{
    arcs->clear();
    size_t i = 0;
    if (i < text.size() && text[i] == '.')
        ++i;
    while (i < text.size()) {
        if (!isdigit(static_cast<unsigned char>(text[i])))
            return false;
        unsigned long v = 0;
        while (i < text.size() && isdigit(static_cast<unsigned char>(text[i])))
            v = v * 10 + static_cast<unsigned long>(text[i++] - '0');
        arcs->push_back(v);
        if (i < text.size() && text[i++] != '.')
            return false;
    }
    return !arcs->empty();
}

std::string arcSuffix(const Arcs& arcs, size_t from)
{
    std::string s;
    for (size_t i = from; i < arcs.size(); ++i) {
        if (!s.empty())
            s += 'x';
        s += std::to_string(arcs[i]);
    }
    return s;
}

std::string descriptor(const std::string& word)
{
    std::string out;
    bool upper = false;
    for (char c : word) {
        if (isalnum(static_cast<unsigned char>(c))) {
            out += upper ? static_cast<char>(toupper(static_cast<unsigned char>(c))) : c;
            upper = false;
        } else {
            upper = !out.empty();
        }
    }
    if (out.empty() || !isalpha(static_cast<unsigned char>(out[0])))
        out = "x" + out;
    out[0] = static_cast<char>(tolower(static_cast<unsigned char>(out[0])));
    return out;
}

std::string quoted(const std::string& text)
{
    std::string out;
    for (char c : text)
        out += c == '"' ? '\'' : c;
    return out;
}

std::string agentStem(const std::string& program)
{
    std::string s = program;
    if (s.compare(0, 2, "qx") == 0)
        s.erase(0, 2);
    if (s.size() > 3 && s.compare(s.size() - 3, 3, "agt") == 0)
        s.erase(s.size() - 3);
    if (!s.empty())
        s[0] = static_cast<char>(toupper(static_cast<unsigned char>(s[0])));
    return s;
}

std::string moduleHeader(const std::string& module, const std::string& imports, const std::string& identity,
                         const std::string& description, const std::string& parent, unsigned long arc)
{
    return moduleHeader(module, imports, identity, description, parent, std::to_string(arc));
}

std::string moduleHeader(const std::string& module, const std::string& imports, const std::string& identity,
                         const std::string& description, const std::string& parent, const std::string& arcs)
{
    std::string t;
    t += "-- Generated at build time from the programs' own tables; do not edit.\n";
    t += module + " DEFINITIONS ::= BEGIN\n\n";
    t += "IMPORTS\n" + imports + ";\n\n";
    t += identity + " MODULE-IDENTITY\n";
    t += "    LAST-UPDATED \"202612260000Z\"\n";
    t += "    ORGANIZATION \"qxserver\"\n";
    t += "    CONTACT-INFO \"The administrator of this server.\"\n";
    t += "    DESCRIPTION \"" + quoted(description) + "\"\n";
    t += "    REVISION \"202612260000Z\"\n";
    t += "    DESCRIPTION \"Generated from the programs' tables.\"\n";
    t += "    ::= { " + parent + " " + arcs + " }\n\n";
    return t;
}

bool writeModule(const std::string& path, const std::string& text)
{
    std::string tmp = path + ".tmp";
    FILE* f = fopen(tmp.c_str(), "w");
    if (f == nullptr)
        return false;
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = fclose(f) == 0 && ok;
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        (void)remove(tmp.c_str());   // the failure is what the caller hears
        return false;
    }
    return true;
}
