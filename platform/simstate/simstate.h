// State files of the simulated platform libraries. Each library keeps its
// own format; what they share is where a missing file or folder stands.
#ifndef QX_SIMSTATE_H
#define QX_SIMSTATE_H

#include <functional>
#include <istream>
#include <string>

namespace qxsimstate {

// Creates dir and the folders above it: the first writer on a fresh root
// finds none of them.
// Returns 0 or the errno of the mkdir that failed.
int makeDirectories(const std::string& dir);

// Reads the state file at path into text. A file nobody has written yet is
// the default state: 0 with text empty. Otherwise 0 or the read's errno.
int readState(const std::string& path, std::string& text);

// Reads the state file at path as keyed lines ("KEY REST..."), in file
// order, handing each to take with the stream of the words after the key;
// blank lines are passed over. Errors as readState (a missing file: 0, no
// lines).
typedef std::function<void(const std::string& key, std::istream& rest)> KeyedLineReader;
int readKeyedState(const std::string& path, const KeyedLineReader& take);

}   // namespace qxsimstate

#endif
