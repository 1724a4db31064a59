/*
 * Splits a mapped configuration file into sections and key=value pairs without copying text.
 * StartParse maps the file, then GetNextThing moves ibData forward and hands out slices of the
 * mapping, which are not terminated and die with it. RestartParse rewinds for another pass over
 * the same mapping. FSameStr and ExtractValue interpret the slices by their length.
 */
#include "parser.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

struct TypeTable {
    unsigned char bits[256];
    constexpr TypeTable() : bits()
    {
        for (int c = 0; c < 256; ++c) {
            unsigned char b = 0;
            if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ')
                b |= TYPE_BLANK;
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_')
                b |= TYPE_ALPHA;
            // The letters a to f carry both TYPE_ALPHA and TYPE_NUMBER; x lets 0x1F pass as one
            // run.
            if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == 'h' || c == 'H' ||
                c == 'x' || c == 'X')
                b |= TYPE_NUMBER;
            bits[c] = b;
        }
    }
};

constexpr TypeTable TYPES;

bool hasType(char c, unsigned char mask)
{
    // Without the cast, a byte above 0x7F could be a negative index where char is signed.
    return (TYPES.bits[static_cast<unsigned char>(c)] & mask) != 0;
}

size_t trimmed(const char* p, size_t n)
{
    while (n > 0 && hasType(p[n - 1], TYPE_BLANK))
        --n;
    return n;
}

// Longest number text read from a section name; longer runs are cut.
const size_t MAX_NUMBER_TEXT = 63;

}   // namespace

const unsigned char (&rgbTypeInfo)[256] = TYPES.bits;

ParseFileClass::ParseFileClass() : ibData(0), sdData{nullptr, 0} {}

ParseFileClass::~ParseFileClass()
{
    EndParse();
}

int ParseFileClass::StartParse(const char* pszFile)
{
    int rc = file.AccessFile(pszFile);
    ibData = 0;
    if (rc == 0) {
        sdData.pb = file.PBuffer();
        sdData.cb = file.Size();
    } else {
        // The null pointer makes GetNextThing return false after a failed open.
        sdData.pb = nullptr;
        sdData.cb = 0;
    }
    return rc;
}

int ParseFileClass::EndParse()
{
    file.ReleaseFile();
    ibData = 0;
    sdData.pb = nullptr;
    sdData.cb = 0;
    return 0;
}

int ParseFileClass::RestartParse()
{
    ibData = 0;
    return file.IsOpen() ? 0 : NOT_OPEN;
}

void ParseFileClass::SkipWhiteSpace()
{
    while (!AtEnd() && hasType(Current(), TYPE_BLANK))
        ++ibData;
}

// Stops on the newline or ";" without consuming it. A backslash also skips the blanks after it,
// newlines included, so the text continues on the next line.
void ParseFileClass::SkipToNextLine()
{
    while (!AtEnd() && Current() != '\n' && Current() != ';') {
        if (Current() == '\\') {
            ++ibData;
            SkipWhiteSpace();
            continue;
        }
        ++ibData;
    }
}

void ParseFileClass::GetRestOfLine(sdType* psd)
{
    size_t start = ibData;
    SkipToNextLine();
    psd->pb = sdData.pb + start;
    psd->cb = trimmed(psd->pb, ibData - start);
}

bool ParseFileClass::GetNextThing(sdType* psdThingRet, sdType* psdParamRet)
{
    if (psdThingRet == nullptr || psdParamRet == nullptr || sdData.pb == nullptr)
        return false;
    for (;;) {
        SkipWhiteSpace();
        if (AtEnd())
            return false;
        if (Current() != '#' && Current() != ';')
            break;
        // SkipToNextLine stops at ";", so without this step the loop would never move on.
        if (Current() == ';')
            ++ibData;
        SkipToNextLine();
    }

    if (Current() == '[') {
        size_t start = ++ibData;
        // The bound matters when "]" is missing: the name then runs to the end of the file.
        while (!AtEnd() && Current() != ']')
            ++ibData;
        psdThingRet->pb = sdData.pb + start;
        psdThingRet->cb = ibData - start;
        SkipToNextLine();
        psdParamRet->pb = nullptr;
        psdParamRet->cb = 0;
        return true;
    }

    size_t start = ibData;
    while (!AtEnd() && Current() != '=')
        ++ibData;
    psdThingRet->pb = sdData.pb + start;
    psdThingRet->cb = trimmed(psdThingRet->pb, ibData - start);
    if (!AtEnd())
        ++ibData;   // the "="
    // Blanks after "=" stay in the value; only trailing ones are trimmed. The pointer is non-null
    // even for an empty value, which tells a key from a section.
    GetRestOfLine(psdParamRet);
    return true;
}

// Case-insensitive prefix test: "VarBind" matches the key "VarBind7", so callers needing an exact
// name must check cb themselves.
bool FSameStr(const char* pszField, sdType sdData)
{
    if (pszField == nullptr || sdData.pb == nullptr)
        return false;
    size_t n = strlen(pszField);
    if (sdData.cb < n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        if (toupper(static_cast<unsigned char>(pszField[i])) != toupper(static_cast<unsigned char>(sdData.pb[i])))
            return false;
    }
    return true;
}

unsigned long ExtractValue(sdType sdData)
{
    if (sdData.pb == nullptr)
        return EXTRACT_NO_NUMBER;
    size_t i = 0;
    // For "Offset 0x0F" the first loop passes the word, the second the space, and "0x0F" is left
    // to read. Text starting with a digit is read from its start.
    if (sdData.cb > 0 && !isdigit(static_cast<unsigned char>(sdData.pb[0]))) {
        while (i < sdData.cb && hasType(sdData.pb[i], TYPE_ALPHA | TYPE_NUMBER))
            ++i;
        while (i < sdData.cb && !hasType(sdData.pb[i], TYPE_NUMBER))
            ++i;
    }
    // strtoul needs a terminated string, which a slice is not.
    char text[MAX_NUMBER_TEXT + 1];
    size_t n = 0;
    while (i < sdData.cb && n < MAX_NUMBER_TEXT && hasType(sdData.pb[i], TYPE_ALPHA | TYPE_NUMBER))
        text[n++] = sdData.pb[i++];
    text[n] = '\0';
    if (n == 0)
        return EXTRACT_NO_NUMBER;
    // Base 0 takes the radix from the prefix: "0x10" gives 16, "010" gives 8 and "10" gives 10.
    return strtoul(text, nullptr, 0);
}
