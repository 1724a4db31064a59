// Event specification formatter: looks the keys of an event kind up in the
// event specification file (GetEventSpecFile()) and turns its templates into
// texts and trap variables. Shared by the event trap daemon and the event
// collector. Records must be converted to event message format 3
// (QXEL_MapEventRecord2to3) before they come here.
//
// The file: "[SensorType 0x%02X]", "[EvtTrigger 0x%02X]" and "[Offset 0x%02X]"
// header lines nest in that order; below an offset header come the key lines
// of that event kind ("String", "TrapID", "SnmpTrap", "Varbind1".."Varbind8",
// ...), each "key=value", up to the next line that starts with "[".
#ifndef QX_QXELFMT_H
#define QX_QXELFMT_H

#include "qxevtapi.h"
#include "trapvar.h"

// Result of QXELFMT_ReadKey when the file cannot be opened or the key is
// not in the event kind's block.
enum { QXELFMT_NOT_FOUND = 1001 };

// Size of every text buffer of the formatter, NUL included.
enum { QXELFMT_TEXT_SIZE = 256 };

// Slots of QXELFMT_FormatEventToVarbind: eight variables and the text.
enum { QXELFMT_VARBIND_SLOTS = 9 };

enum GetTokenEnum {
    VARBIND_OUTPUT = 0,   // pOutput is a CAttrValue
    STRING_OUTPUT = 1     // pOutput is a text buffer of QXELFMT_TEXT_SIZE bytes
};

// Looks key up in the block of the event kind (sensor type, trigger, offset
// = low nibble of *pOffset). Found: 0, the value (after the first "=", line
// end removed) in lpszDestination (QXELFMT_TEXT_SIZE bytes) and its length
// in *lpdwByteCount (when not null). Otherwise QXELFMT_NOT_FOUND. A null
// trigger or offset pointer makes the header above it open the block.
// Lines longer than 255 characters are read as their first 255.
int QXELFMT_ReadKey(const unsigned char* pSensorType, const unsigned char* pEventTrigger, const unsigned char* pOffset,
                    const char* lpszKey, char* lpszDestination, unsigned long* lpdwByteCount);

// Turns one variable template into a text (STRING_OUTPUT: written over the
// buffer, at most 255 characters) or a trap variable (VARBIND_OUTPUT:
// INTEGER or OCTET STRING). Templates:
//   cr..., ct...   "ConvertedThreshold"
//   ls...          "[" location "]", or "[No Information]"
//   sn...          sensor number
//   bN[uMl][x][m<bits>]...   eventDataN (N, M: 2 or 3), optionally
//                  (byte N) * 256 + (byte M); x: hexadecimal text; m: mask
//                  of 0/1 digits, the value shifted down to the mask's
//                  lowest set bit
//   sN[x|i]        field N (from 1) of the additional text split at "!";
//                  x: the field's number in hexadecimal, i: in decimal;
//                  "[No Data]" beyond the last field
//   empty          nothing is written
// Anything else, and a malformed b or s template, gives "[Bad Format]".
void QXELFMT_GetToken(GetTokenEnum eType, const char* szToken, const EvtStruct* evt, void* pOutput);

// Appends the event's szEventString to the text in pDest with "%1".."%8"
// replaced by the texts of Varbind1..Varbind8 ("[No Data]" for a missing
// key). pDest is a buffer of QXELFMT_TEXT_SIZE bytes holding a text; the
// result is cut to fit it. 0.
int QXELFMT_FormatEventToString(const EvtStruct* evt, char* pDest);

// Fills the trap variables of the event into attrs (QXELFMT_VARBIND_SLOTS
// slots): slot N-1 holds Varbind N for every placeholder "%N" of
// szEventString, the slot after the highest of them the text itself
// (placeholders left in it, cut at 255 characters); *n is the number of
// slots used. Slots below the text that no placeholder names, and
// variables whose key is missing or empty, hold "[No Data]", so that every
// slot sent is typed. 0.
int QXELFMT_FormatEventToVarbind(const EvtStruct* evt, CAttrValue* attrs, int* n);

// Character tests of the templates, on one character after conversion to
// lower case (IsEscape and IsBinDigit compare exactly).
bool IsEscape(char c);
bool IsByte(char c);
bool IsString(char c);
bool IsUpper(char c);
bool IsLower(char c);
bool IsInteger(char c);
bool IsMask(char c);
bool IsHex(char c);
bool IsBinDigit(char c);

// Prefix tests on a template, without regard to case.
bool IsConvertedReading(const char* text);
bool IsConvertedThreshold(const char* text);
bool IsLocationString(const char* text);
bool IsSensorNumber(const char* text);

#endif
