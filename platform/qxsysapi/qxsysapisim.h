// Controls of the simulated system information library that no program of
// the suite calls: qxplatform and the tests set values, make calls throw and
// describe the BIOS image with them.
#ifndef QX_QXSYSAPISIM_H
#define QX_QXSYSAPISIM_H

#include <map>
#include <string>
#include <vector>

namespace qxsysapisim {

// $QX_ROOT/var/qxserver/platform/sysinfo.state: "KEY VALUE" lines and
// "fail CALL KIND" lines.
std::string stateFile();

enum Kind { KIND_TEXT, KIND_NUMBER, KIND_SWITCH, KIND_LIST };
struct Key {
    const char* name;
    Kind kind;
    const char* what;
};
// The values the state can hold, in the order "show" lists them.
const std::vector<Key>& keys();
const Key* findKey(const std::string& name);

// What a failing call throws: one of the library's four exceptions or an
// exception of no library class ("other").
const std::vector<std::string>& failureKinds();
// The calls that can be made to fail: the function names without "SYSAPI_",
// and "GetDMIString".
const std::vector<std::string>& calls();

struct State {
    std::map<std::string, std::string> values;     // by key name
    std::map<std::string, std::string> failures;   // call -> kind
};

// A missing file is the empty state. Return 0 or an errno.
int load(State& state);
int store(const State& state);

// Checks a value for its key: numbers in the int range, switches 0 or 1,
// lists of numbers (ports "IO:IRQ"), texts without control characters.
bool validValue(const Key& key, const std::string& value);

// The pieces of text between the separators (a final empty piece is
// dropped, as getline does).
std::vector<std::string> split(const std::string& text, char separator);

// The library reads the state and the BIOS image once per process; this
// makes the next call read both again.
void forget();

}   // namespace qxsysapisim

#endif
