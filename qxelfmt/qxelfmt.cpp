/*
 * Turns an event record into a text or a set of trap variables by way of templates kept in the
 * event specification file. Both formatters scan szEventString for "%1" to "%8", fetch the
 * template through lookUpVarbind and QXELFMT_ReadKey, and pass it to QXELFMT_GetToken, where
 * evaluate chooses the parser and returns a Token. The caller must therefore have filled
 * szEventString first, usually with the "String" key. No state is kept between calls: each lookup
 * opens the file and scans it from the top.
 */
#include "qxelfmt.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

const char BAD_FORMAT[] = "[Bad Format]";
const char NO_DATA[] = "[No Data]";
const size_t MAX_LINE = 255;
const size_t MAX_TEXT = QXELFMT_TEXT_SIZE - 1;

// The cast matters because tolower is undefined for negative values, which a plain char above 0x7F
// can have.
char lower(char c)
{
    return static_cast<char>(tolower(static_cast<unsigned char>(c)));
}

// Only text is lowered, so prefix must be given in lower case. A text shorter than the prefix
// fails at its NUL and is not read further.
bool startsNoCase(const char* text, const char* prefix)
{
    if (text == nullptr)
        return false;
    for (; *prefix != '\0'; ++prefix, ++text)
        if (*text == '\0' || lower(*text) != *prefix)
            return false;
    return true;
}

bool contains(const std::string& line, const char* what)
{
    return line.find(what) != std::string::npos;
}

// The result of one template: a number or a text.
struct Token {
    // When set, number is what a trap variable carries; text is filled in as well, so string
    // output never looks at this flag.
    bool isInteger = false;
    long number = 0;
    std::string text;
};

Token textToken(const std::string& text)
{
    Token t;
    // This cut is what lets QXELFMT_GetToken copy any token with its NUL into a buffer of
    // QXELFMT_TEXT_SIZE bytes without a check of its own.
    t.text = text.substr(0, MAX_TEXT);
    return t;
}

Token badFormat()
{
    QXELPrint("   Bad format\n");
    return textToken(BAD_FORMAT);
}

std::string decimal(long value)
{
    char buf[32];
    snprintf(buf, sizeof buf, "%ld", value);
    return buf;
}

std::string hexadecimal(unsigned long value)
{
    char buf[32];
    snprintf(buf, sizeof buf, "%lX", value);
    return buf;
}

// Any digit but '2' selects eventData3, so callers check for '2' or '3' first.
uint8_t eventByte(const EvtStruct* evt, char digit)
{
    return digit == '2' ? evt->selEntry.eventData2 : evt->selEntry.eventData3;
}

// bN[uMl] then any number of "x" and "m<binary digits>".
Token byteToken(const char* p, const EvtStruct* evt)
{
    ++p;   // the "b"
    if (*p != '2' && *p != '3')
        return badFormat();
    unsigned value = eventByte(evt, *p);
    ++p;
    if (IsUpper(*p)) {
        ++p;
        if (*p != '2' && *p != '3')
            return badFormat();
        // The first byte named is the high one: "b2u3l" with 0x56 and 0x78 gives 0x5678, 22136.
        // The closing "l" is mandatory.
        value = value * 256 + eventByte(evt, *p);
        ++p;
        if (!IsLower(*p))
            return badFormat();
        ++p;
    }
    bool hex = false;
    for (;;) {
        // "x" and masks may come in either order. The first other character ends the template
        // without an error, so "b2 trailing" reads as "b2".
        if (IsHex(*p)) {
            hex = true;
            ++p;
        } else if (IsMask(*p)) {
            ++p;
            uint16_t mask = 0;
            for (; IsBinDigit(*p); ++p)
                mask = static_cast<uint16_t>(mask << 1 | (*p - '0'));
            // A mask without a set bit leaves the value alone; without this test the shift loop
            // below would never end. For "b2m11110000" and 0xA5 the mask 0xF0 moves down four
            // places to 0x0F and the value to 0x0A, giving 10. A further mask works on the value
            // already shifted.
            if (mask != 0) {
                while ((mask & 1) == 0) {
                    mask = static_cast<uint16_t>(mask >> 1);
                    value >>= 1;
                }
                value &= mask;
            }
        } else {
            break;
        }
    }
    value &= 0xFFFF;
    Token t;
    if (hex) {
        t.text = hexadecimal(value);
    } else {
        t.isInteger = true;
        t.number = static_cast<long>(value);
        t.text = decimal(t.number);
    }
    return t;
}

// Reads text as a decimal int the way atoi does, without its overflow.
int readInt(const char* text)
{
    // strtol saturates at the limits of long and gives 0 for a text without digits; the clamps
    // bring a wider long into int range, so twenty nines become 2147483647.
    long v = strtol(text, nullptr, 10);
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

// sN[x|i]: field N of the additional text.
Token fieldToken(const char* p, const EvtStruct* evt)
{
    ++p;   // the "s"
    if (!isdigit(static_cast<unsigned char>(*p)))
        return badFormat();
    // Only the low eight bits count: 257 selects field 1, while 256 becomes 0 and is a bad format.
    unsigned long number = strtoul(p, nullptr, 10) & 0xFF;
    if (number == 0)
        return badFormat();
    char form = p[1];

    // The length is bounded by the array, so a completely filled szAddString without a NUL is not
    // read past its end. Only the first line of it is split into fields.
    size_t len = strnlen(evt->szAddString, sizeof evt->szAddString);
    std::string add(evt->szAddString, len);
    size_t eol = add.find_first_of("\r\n");
    if (eol != std::string::npos)
        add.resize(eol);
    std::vector<std::string> fields;
    size_t start = 0;
    while (start <= add.size()) {
        size_t bang = add.find('!', start);
        if (bang == std::string::npos)
            bang = add.size();
        // Empty pieces are dropped and do not take a number: "!!a!!b!" has the two fields "a" and
        // "b", so "s2" is "b".
        if (bang > start)
            fields.push_back(add.substr(start, bang - start));
        start = bang + 1;
    }
    if (number > fields.size())
        return textToken(NO_DATA);
    const std::string& field = fields[number - 1];
    // The cast to unsigned int keeps a negative number at the width of an int: -1 becomes FFFFFFFF
    // where int has 32 bits, not the longer pattern of a 64-bit long.
    if (IsHex(form))
        return textToken(hexadecimal(static_cast<unsigned int>(readInt(field.c_str()))));
    if (IsInteger(form))
        return textToken(decimal(readInt(field.c_str())));
    return textToken(field);
}

// The two-letter prefixes must be tested before the single letters: "sn" also begins with "s" and
// would otherwise reach fieldToken, which rejects it for want of a digit.
Token evaluate(const char* token, const EvtStruct* evt)
{
    if (IsConvertedReading(token) || IsConvertedThreshold(token))
        return textToken("ConvertedThreshold");
    if (IsLocationString(token)) {
        char location[QXEL_SDR_DESCRIPTION_MAX + 1] = "";
        if (QXEL_GetSdrDescription(evt, location) == 0)
            return textToken(std::string("[") + location + "]");
        return textToken("[No Information]");
    }
    if (IsSensorNumber(token)) {
        Token t;
        t.isInteger = true;
        t.number = evt->selEntry.sensorNumber;
        t.text = decimal(t.number);
        return t;
    }
    if (IsByte(token[0]))
        return byteToken(token, evt);
    if (IsString(token[0]))
        return fieldToken(token, evt);
    return badFormat();
}

void setText(CAttrValue& value, const std::string& text)
{
    value.setType(ASN_TAG_OCTET_STRING);
    value.setStr(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()));
}

// Appends what fits of text to the text of a QXELFMT_TEXT_SIZE buffer.
void appendBounded(char* dest, size_t& len, const char* text, size_t n)
{
    // Needs len to be at most MAX_TEXT, or the unsigned subtraction wraps to a huge room. Once the
    // buffer is full, room is 0 and further calls change nothing.
    size_t room = MAX_TEXT - len;
    if (n > room)
        n = room;
    memcpy(dest + len, text, n);
    len += n;
    dest[len] = '\0';
}

bool lookUpVarbind(const EvtStruct* evt, char digit, char* value)
{
    char key[] = "Varbind0";
    // Index 7 is the "0" after "Varbind". The callers pass only '1' to '8'.
    key[7] = digit;
    unsigned long count = 0;
    return QXELFMT_ReadKey(&evt->selEntry.sensorType, &evt->selEntry.eventTrigger, &evt->selEntry.eventData1, key,
                           value, &count) == 0;
}

}   // namespace

bool IsEscape(char c)
{
    return c == '%';
}
bool IsByte(char c)
{
    return lower(c) == 'b';
}
bool IsString(char c)
{
    return lower(c) == 's';
}
bool IsUpper(char c)
{
    return lower(c) == 'u';
}
bool IsLower(char c)
{
    return lower(c) == 'l';
}
bool IsInteger(char c)
{
    return lower(c) == 'i';
}
bool IsMask(char c)
{
    return lower(c) == 'm';
}
bool IsHex(char c)
{
    return lower(c) == 'x';
}
bool IsBinDigit(char c)
{
    return c == '0' || c == '1';
}

bool IsConvertedReading(const char* text)
{
    return startsNoCase(text, "cr");
}
bool IsConvertedThreshold(const char* text)
{
    return startsNoCase(text, "ct");
}
bool IsLocationString(const char* text)
{
    return startsNoCase(text, "ls");
}
bool IsSensorNumber(const char* text)
{
    return startsNoCase(text, "sn");
}

int QXELFMT_ReadKey(const unsigned char* pSensorType, const unsigned char* pEventTrigger, const unsigned char* pOffset,
                    const char* lpszKey, char* lpszDestination, unsigned long* lpdwByteCount)
{
    // On every path that returns QXELFMT_NOT_FOUND the destination and the count stay as the
    // caller left them.
    if (pSensorType == nullptr || lpszKey == nullptr || lpszDestination == nullptr)
        return QXELFMT_NOT_FOUND;
    const std::string path = GetEventSpecFile();
    std::ifstream in(path);
    if (!in)
        return QXELFMT_NOT_FOUND;

    char sensorHeader[32], triggerHeader[32], offsetHeader[32];
    // Two upper-case hexadecimal digits, compared exactly: a header with "0x0c" or "[sensortype"
    // in the file does not match.
    snprintf(sensorHeader, sizeof sensorHeader, "[SensorType 0x%02X]", *pSensorType);
    if (pEventTrigger != nullptr)
        snprintf(triggerHeader, sizeof triggerHeader, "[EvtTrigger 0x%02X]", *pEventTrigger);
    if (pOffset != nullptr)
        snprintf(offsetHeader, sizeof offsetHeader, "[Offset 0x%02X]", *pOffset & 0x0F);
    // A missing trigger lets the sensor header open the block, a missing
    // offset the trigger header.
    const bool wantTrigger = pEventTrigger != nullptr;
    // An offset counts only together with a trigger; given alone it is ignored and the sensor
    // header opens the block.
    const bool wantOffset = wantTrigger && pOffset != nullptr;

    bool sensorFound = false, triggerFound = false, inBlock = false, found = false;
    std::string line;
    // The flags only move forward: sensor header, trigger header, offset header, then key lines. A
    // header line is consumed by the step it serves and is not searched for the key.
    while (std::getline(in, line)) {
        // Only the first 255 characters of a line count; the rest of a long
        // line is not read as a line of its own.
        line.resize(strnlen(line.c_str(), MAX_LINE));
        if (contains(line, sensorHeader)) {
            sensorFound = true;
            if (!wantTrigger)
                triggerFound = inBlock = true;
            continue;
        }
        if (sensorFound && wantTrigger) {
            if (contains(line, triggerHeader)) {
                triggerFound = true;
                if (!wantOffset)
                    inBlock = true;
                continue;
            }
            // The next sensor's section begins, so the trigger or offset looked for is not in this
            // one.
            if (contains(line, "[SensorType"))
                break;
        }
        if (triggerFound && wantOffset) {
            if (contains(line, offsetHeader)) {
                inBlock = true;
                continue;
            }
            // Without this stop an equal offset under the following trigger would open the block
            // and return another event's value.
            if (contains(line, "[SensorType") || contains(line, "[EvtTrigger"))
                break;
        }
        if (!inBlock)
            continue;
        // RemoveWhiteSpace gets a writable copy, so line keeps its blanks and the value is
        // returned with them. Any header ends an open block, which means that a trigger-level
        // lookup sees only the lines before the first offset header.
        std::vector<char> work(line.begin(), line.end());
        work.push_back('\0');
        char* first = work.data();
        RemoveWhiteSpace(&first);
        if (*first == '[')
            break;
        // The key may stand anywhere in the line, and the first line that holds it decides: if
        // that line has no "=", the search ends as not found.
        if (!contains(line, lpszKey))
            continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            break;
        std::string value = line.substr(eq + 1);
        while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
            value.pop_back();
        value.resize(std::min(value.size(), MAX_TEXT));
        memcpy(lpszDestination, value.c_str(), value.size() + 1);
        if (lpdwByteCount != nullptr)
            *lpdwByteCount = value.size();
        found = true;
        break;
    }
    if (!found) {
        // Null pointers print as 0, and the offset prints as the whole byte although only its low
        // nibble was searched.
        QXELPrint("   Couldn't find QXELFMT_ReadKey(0x%X, 0x%X, 0x%X, %s) in file(%s)\n", *pSensorType,
                  pEventTrigger != nullptr ? *pEventTrigger : 0u, pOffset != nullptr ? *pOffset : 0u, lpszKey,
                  path.c_str());
        return QXELFMT_NOT_FOUND;
    }
    return 0;
}

void QXELFMT_GetToken(GetTokenEnum eType, const char* szToken, const EvtStruct* evt, void* pOutput)
{
    if (szToken == nullptr || pOutput == nullptr)
        return;
    QXELPrint("QXELFMT_GetToken Token(%s)\n", szToken);
    // The output is not touched for an empty template, so callers must initialise it beforehand or
    // handle the case themselves.
    if (*szToken == '\0')
        return;
    Token t = evt != nullptr ? evaluate(szToken, evt) : badFormat();
    if (eType == STRING_OUTPUT) {
        char* out = static_cast<char*>(pOutput);
        memcpy(out, t.text.c_str(), t.text.size() + 1);
        return;
    }
    CAttrValue& value = *static_cast<CAttrValue*>(pOutput);
    if (t.isInteger) {
        value.setType(ASN_TAG_INTEGER);
        value.setInt32(t.number);
    } else {
        setText(value, t.text);
    }
}

int QXELFMT_FormatEventToString(const EvtStruct* evt, char* pDest)
{
    if (evt == nullptr || pDest == nullptr)
        return 0;
    size_t len = strnlen(pDest, QXELFMT_TEXT_SIZE);
    // The text is appended, so pDest must hold a terminated text on entry. No NUL within 256 bytes
    // means no room is known, and nothing is written.
    if (len > MAX_TEXT)
        return 0;   // already more than the buffer the caller promised
    const char* s = evt->szEventString;
    size_t end = strnlen(s, sizeof evt->szEventString);
    for (size_t i = 0; i < end; ++i) {
        if (!IsEscape(s[i])) {
            appendBounded(pDest, len, s + i, 1);
            continue;
        }
        if (i + 1 >= end) {
            appendBounded(pDest, len, s + i, 1);
            break;
        }
        char next = s[i + 1];
        // A placeholder has exactly one digit: "%12" is "%1" followed by a literal "2".
        if (next >= '1' && next <= '8') {
            char value[QXELFMT_TEXT_SIZE];
            if (lookUpVarbind(evt, next, value)) {
                // Starts empty because an empty template writes nothing; "[%3]" with an empty
                // Varbind3 becomes "[]".
                char text[QXELFMT_TEXT_SIZE] = "";
                QXELFMT_GetToken(STRING_OUTPUT, value, evt, text);
                appendBounded(pDest, len, text, strlen(text));
            } else {
                appendBounded(pDest, len, NO_DATA, strlen(NO_DATA));
            }
        } else {
            // Both characters are copied and skipped together, so in "%%1" the second "%" does not
            // start a placeholder.
            appendBounded(pDest, len, s + i, 2);
        }
        ++i;
    }
    return 0;
}

int QXELFMT_FormatEventToVarbind(const EvtStruct* evt, CAttrValue* attrs, int* n)
{
    if (evt == nullptr || attrs == nullptr || n == nullptr)
        return 0;
    const char* s = evt->szEventString;
    size_t end = strnlen(s, sizeof evt->szEventString);
    std::string work;
    bool named[QXELFMT_VARBIND_SLOTS - 1] = {};
    int highest = 0;
    for (size_t i = 0; i < end; ++i) {
        work += s[i];
        if (!IsEscape(s[i]) || i + 1 >= end)
            continue;
        char next = s[i + 1];
        if (next >= '1' && next <= '8') {
            // The digit stays in the text: it is copied on the next turn.
            int slot = next - '1';
            // A missing key or an empty template still gives a typed
            // variable: the trap sender refuses untyped ones.
            char key[QXELFMT_TEXT_SIZE];
            if (lookUpVarbind(evt, next, key) && key[0] != '\0')
                QXELFMT_GetToken(VARBIND_OUTPUT, key, evt, &attrs[slot]);
            else
                setText(attrs[slot], NO_DATA);
            named[slot] = true;
            if (slot + 1 > highest)
                highest = slot + 1;
        } else {
            // Takes the character after the "%" along, so that "%%1" names no variable here
            // either, in step with QXELFMT_FormatEventToString.
            work += next;
            ++i;
        }
    }
    work.resize(std::min(work.size(), MAX_TEXT));
    // The text follows the highest variable, whatever order, gaps or repeats
    // the placeholders come in, so that it never lands on a variable nor
    // beyond the nine slots; a gap is sent as a typed variable.
    for (int slot = 0; slot < highest; ++slot)
        if (!named[slot])
            setText(attrs[slot], NO_DATA);
    // highest is at most 8, the last of the nine slots. For "gap %1 %5" it is 5: the text goes to
    // slot 5 and *n becomes 6.
    setText(attrs[highest], work);
    *n = highest + 1;
    return 0;
}
