/*
 * Loads text files into a list of lines, each already split into tokens, and hands them out by
 * index. Opening adds to the list instead of replacing it, so call close between files unless
 * their lines are to be joined.
 */
#include "FileTk.h"

#include "filetoken.h"

FileTk::FileTk(const std::string& fileName, const std::string& delims)
    : file_name(fileName), delimiters(delims), none("", delims)
{
}

FileTk::~FileTk() {}

bool FileTk::open()
{
    return open(file_name);
}

bool FileTk::open(const std::string& name)
{
    // The runtime's reader knows the line rules (an unterminated last line
    // counts, carriage returns stay); its exception becomes a false here.
    try {
        // The reader takes in the whole file before file_lines is touched, so a file that cannot
        // be read leaves earlier lines in place.
        FileTokenizer reader("", delimiters);
        reader.open(name);
        file_lines.reserve(file_lines.size() + reader.getLinesCount());
        for (unsigned i = 0; i < reader.getLinesCount(); ++i)
            file_lines.emplace_back(reader.getLine(i).getInputString(), delimiters);
        return true;
    } catch (const TokenizerError&) {
        return false;
    }
}

void FileTk::close()
{
    if (!file_name.empty())
        file_lines.clear();
}

unsigned FileTk::getLinesCount() const
{
    return static_cast<unsigned>(file_lines.size());
}

StringTk& FileTk::getLine(unsigned index)
{
    if (index >= file_lines.size()) {
        // Reset on each such call, because the caller gets a writable reference and may have
        // changed it.
        none.tokenizer("", delimiters);
        return none;
    }
    return file_lines[index];
}
