/*
 * Splits a string into tokens with the runtime's StringTokenizer and keeps copies of the input,
 * the delimiters and the tokens. Calling tokenizer again replaces all three.
 */
#include "StringTk.h"

#include "strtoken.h"

#include <utility>

StringTk::StringTk(const std::string& input, const std::string& delimiters)
{
    // Inside a constructor this virtual call runs StringTk's own version, even for a derived
    // class.
    tokenizer(input, delimiters);
}

StringTk::~StringTk() {}

void StringTk::tokenizer(const std::string& input, const std::string& delimiters)
{
    // One splitting rule for the whole suite: the runtime's.
    StringTokenizer split(input, delimiters);
    // The input is copied before tokens is cleared, so it may be a reference to one of this
    // object's own tokens.
    input_string = input;
    delim_string = delimiters;
    tokens.clear();
    tokens.reserve(split.getTokenCount());
    for (unsigned i = 0; i < split.getTokenCount(); ++i)
        tokens.push_back(std::move(split.getToken(i)));   // split is thrown away
}

unsigned StringTk::getTokenCount() const
{
    return static_cast<unsigned>(tokens.size());
}

std::string& StringTk::getToken(unsigned index)
{
    if (index >= tokens.size()) {
        // Cleared each time, since an earlier caller may have written to it through the reference.
        none.clear();
        return none;
    }
    return tokens[index];
}

std::string& StringTk::getInputString()
{
    return input_string;
}

std::string& StringTk::getDelimitersString()
{
    return delim_string;
}
