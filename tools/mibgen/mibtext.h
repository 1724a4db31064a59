// Pieces shared by the MIB module generators.
#ifndef QX_MIBGEN_MIBTEXT_H
#define QX_MIBGEN_MIBTEXT_H

#include <string>
#include <vector>

typedef std::vector<unsigned long> Arcs;

// ".1.3.6" -> {1, 3, 6}; false on anything but dotted decimal arcs.
bool parseArcs(const std::string& text, Arcs* arcs);
// {1, 2} -> "1x2": a descriptor suffix for a node that has no name of its own.
std::string arcSuffix(const Arcs& arcs, size_t from);
// A valid SMIv2 descriptor made of the word: letters and digits only, lower-case first.
std::string descriptor(const std::string& word);
// Text for a quoted DESCRIPTION (no double quotes inside).
std::string quoted(const std::string& text);
// "qxnicagt" -> "Nic": the part between "qx" and "agt", capitalised.
std::string agentStem(const std::string& program);
// The module's header up to and including its MODULE-IDENTITY.
std::string moduleHeader(const std::string& module, const std::string& imports, const std::string& identity,
                         const std::string& description, const std::string& parent, unsigned long arc);
// The same below parent by several arcs ("47319 2 36").
std::string moduleHeader(const std::string& module, const std::string& imports, const std::string& identity,
                         const std::string& description, const std::string& parent, const std::string& arcs);
// Writes the text to the file through a temporary name; false on any error.
bool writeModule(const std::string& path, const std::string& text);

// The suite's enterprise subtree, as QX-SMI names it: qxServer.
extern const char ROOT_MODULE[];
extern const char ROOT_NODE[];

#endif
