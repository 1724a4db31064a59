// Reader of INI-like files as a sequence of section headers and key lines,
// used on the event specification file by the SEL parse-log agent.
//
// Blanks between things are skipped; "#" and ";" start comments (a "#"
// comment ends at a ";", the rest of the line being a ";" comment). "[" starts
// a section whose name runs to the next "]"; anything else is a key line:
// the key up to "=", the value from after it to the line end or ";", both
// without trailing blanks. A backslash continues a value on the next line.
#ifndef QX_PARSER_H
#define QX_PARSER_H

#include "cfileinfo.h"

#include <cstddef>

// Character classes, one byte per character code.
enum {
    TYPE_BLANK = 1,   // tab, line feed, form feed, carriage return, space
    TYPE_ALPHA = 2,   // letters and "_"
    TYPE_NUMBER = 4   // digits and A-F, H, X in both cases
};
extern const unsigned char (&rgbTypeInfo)[256];

// A slice of the mapped file, not NUL-terminated; pb null for "none".
struct sdType {
    const char* pb;
    size_t cb;
};

class ParseFileClass {
public:
    enum { NOT_OPEN = 99999 };

    ParseFileClass();
    ~ParseFileClass();
    ParseFileClass(const ParseFileClass&) = delete;
    ParseFileClass& operator=(const ParseFileClass&) = delete;

    // Maps the file; the result of FileInfoClass::AccessFile.
    int StartParse(const char* pszFile);
    int EndParse();
    // Back to the start; NOT_OPEN when no file is open.
    int RestartParse();
    // The next section (*psdParamRet = {null, 0}) or key line (its value in
    // *psdParamRet, never null for a key line). False at the end of the file.
    bool GetNextThing(sdType* psdThingRet, sdType* psdParamRet);
    bool IsActive() const { return file.IsOpen(); }

private:
    void GetRestOfLine(sdType* psd);
    void SkipToNextLine();
    void SkipWhiteSpace();
    bool AtEnd() const { return ibData >= sdData.cb; }
    char Current() const { return sdData.pb[ibData]; }

    FileInfoClass file;
    size_t ibData;
    sdType sdData;
};

// True when sdData begins with pszField, compared without regard to case.
bool FSameStr(const char* pszField, sdType sdData);

// The number of a section text ("SensorType 0x0C" gives 12): after the name,
// the first run of letters and digits read as C strtoul with base 0 reads it.
// 0x80000000 when there is none.
unsigned long ExtractValue(sdType sdData);
enum : unsigned long { EXTRACT_NO_NUMBER = 0x80000000ul };

#endif
