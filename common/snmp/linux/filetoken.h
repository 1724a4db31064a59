// Reading a text file as lines split into tokens.
#ifndef QX_FILETOKEN_H
#define QX_FILETOKEN_H

#include "strtoken.h"

#include <fstream>
#include <string>
#include <vector>

class FileTokenizerError : public TokenizerError {
public:
    explicit FileTokenizerError(const std::string& message);
};

// Keeps one StringTokenizer per line of the files opened through it. A line
// is the text up to a line feed (removed); carriage returns stay. The text
// after the last line feed, when there is any, is the last line too.
// Virtual slots, in order: destructor, open, close, getLinesCount, getLine.
class FileTokenizer {
public:
    // Calls open(fileName) when fileName is not empty; its exception leaves.
    FileTokenizer(const std::string& fileName, const std::string& delimiters);
    virtual ~FileTokenizer();

    // Appends the lines of the named file (file_name keeps the constructor's
    // value). Throws FileTokenizerError("file not found") when the file cannot
    // be opened or read; nothing is appended then.
    virtual void open(const std::string& name);
    // Removes all stored lines when file_name is not empty.
    virtual void close();
    virtual unsigned getLinesCount() const;
    // Throws FileTokenizerError("index out of bounds") for index >= count.
    virtual StringTokenizer& getLine(unsigned index);

private:
    std::string file_name;
    std::string delimiters;
    std::ifstream input_file;
    std::vector<StringTokenizer> file_lines;
};

#endif
