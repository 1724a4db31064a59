#include "filetoken.h"

#include <iterator>

FileTokenizerError::FileTokenizerError(const std::string& message) : TokenizerError(message) {}

FileTokenizer::FileTokenizer(const std::string& fileName, const std::string& delims)
    : file_name(fileName), delimiters(delims)
{
    if (!file_name.empty())
        open(file_name);
}

FileTokenizer::~FileTokenizer()
{
    if (!file_name.empty())
        FileTokenizer::close();
}

void FileTokenizer::open(const std::string& name)
{
    input_file.open(name.c_str(), std::ios::in | std::ios::binary);
    if (!input_file.is_open()) {
        input_file.clear();
        throw FileTokenizerError("file not found");
    }

    // Collected apart so that a read error appends nothing.
    std::vector<StringTokenizer> lines;
    std::string line;
    // getline also delivers an unterminated last line (and no empty line
    // after a final line feed).
    while (std::getline(input_file, line))
        lines.emplace_back(line, delimiters);
    bool readError = input_file.bad();
    input_file.close();
    input_file.clear();
    if (readError)
        throw FileTokenizerError("file not found");

    file_lines.insert(file_lines.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
}

void FileTokenizer::close()
{
    if (!file_name.empty())
        file_lines.clear();
}

unsigned FileTokenizer::getLinesCount() const
{
    return static_cast<unsigned>(file_lines.size());
}

// The reference is good only until the next open or close, which may move or destroy the stored
// lines.
StringTokenizer& FileTokenizer::getLine(unsigned index)
{
    if (index >= file_lines.size())
        throw FileTokenizerError("index out of bounds");
    return file_lines[index];
}
