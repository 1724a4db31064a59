// The kernel's interface counters, "/proc/net/dev" below the root prefix: two
// header lines, then one line per interface ("  eth0: 1234 56 0 ..."). One
// reader for every program that looks at it, so that they all cut the file
// the same way.
#ifndef QX_PROCNETDEV_H
#define QX_PROCNETDEV_H

#include <string>
#include <vector>

class ProcNetDev {
public:
    // Reads the file; false (and no lines) when it cannot be read.
    bool load();
    // The same cut of text already in memory.
    void parse(const std::string& text);

    // The lines, headers included, cut at line feeds; text after the last
    // line feed is a line too.
    const std::vector<std::string>& lines() const { return all; }

    // The interface a line is about: its first word, without the colon that
    // joins it to the first counter ("" for a line without a name).
    static std::string interfaceName(const std::string& line);
    // The line's words split at blanks and colons, as a tokenizer with those
    // delimiters splits them: word 0 is the name even when the first counter
    // touches it, and trailing delimiters leave one empty last word.
    static std::vector<std::string> fields(const std::string& line);
    // The first line of the whole file (headers included) whose first word,
    // split at blanks and colons, is name; null when none is.
    const std::string* lineOf(const std::string& name) const;

private:
    std::vector<std::string> all;
};

#endif
