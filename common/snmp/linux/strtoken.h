// Splitting a string into tokens at a set of delimiter characters,
// and the exception family of both tokenizers.
#ifndef QX_STRTOKEN_H
#define QX_STRTOKEN_H

#include <string>
#include <vector>

// Base of the tokenizer exceptions. Virtual slots, in order: destructor,
// getMessage, operator=.
class TokenizerError {
public:
    TokenizerError();
    TokenizerError(const TokenizerError& other);   // through operator=
    explicit TokenizerError(const std::string& message);
    virtual ~TokenizerError();

    virtual std::string getMessage() const;
    virtual TokenizerError& operator=(const TokenizerError& other);

protected:
    std::string error_message;
};

class StringTokenizerError : public TokenizerError {
public:
    explicit StringTokenizerError(const std::string& message);
};

// Splits input at any of the delimiter characters. Runs of delimiters give no
// empty tokens between them, leading delimiters are skipped, trailing ones
// give one final empty token, an empty input gives none and an empty
// delimiter string makes the whole input one token. Virtual slots, in order:
// destructor, tokenizer, getTokenCount, getToken, getInputString,
// getDelimitersString. Copyable by value.
class StringTokenizer {
public:
    StringTokenizer(const std::string& input, const std::string& delimiters);
    virtual ~StringTokenizer();

    // Replaces input, delimiters and tokens by a new split.
    virtual void tokenizer(const std::string& input, const std::string& delimiters);
    virtual unsigned getTokenCount() const;
    // Throws StringTokenizerError("index out of bounds") for index >= count.
    virtual std::string& getToken(unsigned index);
    virtual std::string& getInputString();
    virtual std::string& getDelimitersString();

private:
    bool isDelimiter(char c);

    std::string input_string;
    std::string delim_string;
    std::vector<std::string> tokens;
};

#endif
