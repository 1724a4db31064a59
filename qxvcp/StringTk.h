// Light tokenizers of the capacity programs: the splitting rules of the
// runtime's StringTokenizer and FileTokenizer, without exceptions.
#ifndef QX_VCP_STRINGTK_H
#define QX_VCP_STRINGTK_H

#include <string>
#include <vector>

// Splits input at any of the delimiter characters, as StringTokenizer does.
// Virtual slots, in order: destructor, tokenizer, getTokenCount, getToken,
// getInputString, getDelimitersString.
class StringTk {
public:
    StringTk(const std::string& input, const std::string& delimiters);
    virtual ~StringTk();

    virtual void tokenizer(const std::string& input, const std::string& delimiters);
    virtual unsigned getTokenCount() const;
    // Throws nothing: an index at or past the count gives an empty token, so
    // a short line can never be read out of range.
    virtual std::string& getToken(unsigned index);
    virtual std::string& getInputString();
    virtual std::string& getDelimitersString();

private:
    std::string input_string;
    std::string delim_string;
    std::vector<std::string> tokens;
    std::string none;   // what an index past the count reads
};

#endif
