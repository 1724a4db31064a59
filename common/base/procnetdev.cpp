#include "procnetdev.h"

#include "qxpaths.h"
#include "rootpath.h"
#include "safefile.h"

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\n' || c == '\f' || c == '\t' || c == '\r';
}

bool isDelimiter(char c)
{
    return isBlank(c) || c == ':';
}

}   // namespace

bool ProcNetDev::load()
{
    all.clear();
    std::string text;
    if (readWholeFile(qxPath(kProcNetDev), text) != 0)
        return false;
    parse(text);
    return true;
}

void ProcNetDev::parse(const std::string& text)
{
    all.clear();
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        size_t end = nl == std::string::npos ? text.size() : nl;
        all.emplace_back(text, start, end - start);
        if (nl == std::string::npos)
            break;
        start = nl + 1;
    }
}

std::string ProcNetDev::interfaceName(const std::string& line)
{
    size_t i = 0, n = line.size();
    while (i < n && isBlank(line[i]))
        ++i;
    while (i < n && line[i] == ':')
        ++i;
    size_t from = i;
    while (i < n && !isDelimiter(line[i]))
        ++i;
    // A first word of colons only names nothing, whatever follows it.
    if (i == from)
        return std::string();
    return line.substr(from, i - from);
}

std::vector<std::string> ProcNetDev::fields(const std::string& line)
{
    std::vector<std::string> words;
    words.reserve(17);   // name and sixteen counters
    size_t pos = 0, n = line.size();
    while (pos < n) {
        while (pos < n && isDelimiter(line[pos]))
            ++pos;
        size_t end = pos;
        while (end < n && !isDelimiter(line[end]))
            ++end;
        // On every pass, so trailing delimiters leave one empty word.
        words.emplace_back(line, pos, end - pos);
        pos = end;
    }
    return words;
}

const std::string* ProcNetDev::lineOf(const std::string& name) const
{
    for (const std::string& line : all) {
        size_t i = 0, n = line.size();
        while (i < n && isDelimiter(line[i]))
            ++i;
        size_t from = i;
        while (i < n && !isDelimiter(line[i]))
            ++i;
        if (line.compare(from, i - from, name) == 0)
            return &line;
    }
    return nullptr;
}
