/*
 * Splits a string at runs of delimiter characters and hands the pieces out by index, with an
 * exception for an index out of range. Splitting happens once, in tokenizer(), which replaces the
 * earlier tokens, input and delimiters together.
 */
#include "strtoken.h"

// ---- TokenizerError ----------------------------------------------------------

TokenizerError::TokenizerError() {}

TokenizerError::TokenizerError(const TokenizerError& other)
{
    operator=(other);
}

TokenizerError::TokenizerError(const std::string& message) : error_message(message) {}

TokenizerError::~TokenizerError() {}

std::string TokenizerError::getMessage() const
{
    return error_message;
}

TokenizerError& TokenizerError::operator=(const TokenizerError& other)
{
    if (this != &other)
        error_message = other.error_message;
    return *this;
}

StringTokenizerError::StringTokenizerError(const std::string& message) : TokenizerError(message) {}

// ---- StringTokenizer ---------------------------------------------------------

StringTokenizer::StringTokenizer(const std::string& input, const std::string& delimiters)
{
    tokenizer(input, delimiters);
}

StringTokenizer::~StringTokenizer() {}

void StringTokenizer::tokenizer(const std::string& input, const std::string& delimiters)
{
    tokens.clear();
    input_string = input;
    delim_string = delimiters;

    // Agents split every line of /proc files on each request: one table
    // look-up per character instead of a search of the delimiters.
    bool delimiter[256] = {};
    // The cast matters: a plain char may be negative and would index before the table.
    for (char d : delim_string)
        delimiter[static_cast<unsigned char>(d)] = true;
    auto isDelim = [&delimiter](char c) { return delimiter[static_cast<unsigned char>(c)]; };

    const std::string::size_type length = input_string.size();
    std::string::size_type pos = 0;
    tokens.reserve(8);   // a line of mtab or /proc/net/dev without regrowing on every word
    // With a space as delimiter, " a  b " gives "a", "b" and an empty token. Leading delimiters
    // add none, and empty input gives no tokens at all.
    while (pos < length) {
        while (pos < length && isDelim(input_string[pos]))
            ++pos;
        std::string::size_type end = pos;
        while (end < length && !isDelim(input_string[end]))
            ++end;
        // On every pass, so trailing delimiters leave one empty token.
        tokens.emplace_back(input_string, pos, end - pos);
        pos = end;
    }
}

unsigned StringTokenizer::getTokenCount() const
{
    return static_cast<unsigned>(tokens.size());
}

// The reference is to the stored token, so a caller can change it, and it must not be used after
// the next tokenizer() call.
std::string& StringTokenizer::getToken(unsigned index)
{
    if (index >= tokens.size())
        throw StringTokenizerError("index out of bounds");
    return tokens[index];
}

// Changing the returned string does not split it again; the tokens are separate copies.
std::string& StringTokenizer::getInputString()
{
    return input_string;
}

std::string& StringTokenizer::getDelimitersString()
{
    return delim_string;
}

// Searches the stored delimiters, so a change made through getDelimitersString() shows here at
// once, but in the tokens only after tokenizer() runs again.
bool StringTokenizer::isDelimiter(char c)
{
    return delim_string.find(c) != std::string::npos;
}
