// The lines of a text file, each split with StringTk.
#ifndef QX_VCP_FILETK_H
#define QX_VCP_FILETK_H

#include "StringTk.h"

#include <fstream>
#include <string>
#include <vector>

// Virtual slots, in order: destructor, open(), open(name), close,
// getLinesCount, getLine.
class FileTk {
public:
    // Only stores the name and the delimiters; nothing is read yet.
    FileTk(const std::string& fileName, const std::string& delimiters);
    virtual ~FileTk();

    // Reads the stored name; false, reading nothing, when it cannot be read.
    virtual bool open();
    // Appends the lines of the named file; false when it cannot be read.
    virtual bool open(const std::string& name);
    // Empties the list when a name is stored.
    virtual void close();
    virtual unsigned getLinesCount() const;
    // An index at or past the count gives an empty line.
    virtual StringTk& getLine(unsigned index);

private:
    std::string file_name;
    std::string delimiters;
    std::ifstream input_file;
    std::vector<StringTk> file_lines;
    StringTk none;
};

#endif
