// qxplatform sel: the hardware event log.
#include "command.h"

#include "qxevtapi.h"
#include "qxevtsim.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

void selUsage(FILE* out)
{
    fprintf(out, "usage: qxplatform sel add [FIELD=VALUE ...] [--text TEXT]\n"
                 "       qxplatform sel add --raw B0 .. B15 [--text TEXT]\n"
                 "       qxplatform sel list\n"
                 "       qxplatform sel clear\n"
                 "       qxplatform sel full [FIELD=VALUE ...]\n"
                 "       qxplatform sel fail on|off|read|write\n"
                 "fields (numbers in decimal or 0x hex): type, number, trigger, data1, data2,\n"
                 "  data3 (0..255), version (default 3), generator (default 0x20), lun,\n"
                 "  rtype (record type, default 2), id (0..65535), time (UTC seconds; 0: now).\n"
                 "  The log assigns the record id itself; id and time are kept as a caller\n"
                 "  of the library would pass them.\n"
                 "--raw takes the 16 bytes of the record in hex, one per argument or as one\n"
                 "  run of 32 hex digits.\n");
}

int usageError(const char* what)
{
    return platformUsageError("sel", selUsage, what);
}

// The library has its own error numbers, not errno values, so the number is printed as it is and
// not passed to strerror.
int libraryError(const char* what, int rc)
{
    fprintf(stderr, "qxplatform sel: %s failed (event log error %d)\n", what, rc);
    return QXPLATFORM_FAILED;
}

// With the default base 0, "0x20" and "32" give the same value, while a leading zero means octal:
// "010" is 8. A leading sign is refused because strtoul would wrap "-1" round to a huge number.
// value is written only on success, so a caller's variable keeps its content after a bad text.
bool parseNumber(const char* text, unsigned long max, unsigned long& value, int base = 0)
{
    if (text == nullptr || *text == '\0' || *text == '-' || *text == '+')
        return false;
    char* end = nullptr;
    errno = 0;
    unsigned long v = strtoul(text, &end, base);
    if (errno != 0 || *end != '\0' || v > max)
        return false;
    value = v;
    return true;
}

Sel defaultRecord()
{
    Sel s;
    // Everything is cleared first, so a field that nobody sets is 0. That includes the time stamp,
    // where 0 asks for the current time.
    memset(&s, 0, sizeof s);
    s.recordType = 2;
    s.generatorId = 0x20;
    s.eventVersion = 3;
    return s;
}

// Sets one FIELD=VALUE of the record; false for an unknown field or a bad value.
bool setField(Sel& s, const char* arg)
{
    const char* eq = strchr(arg, '=');
    if (eq == nullptr)
        return false;
    std::string name(arg, static_cast<size_t>(eq - arg));
    const char* text = eq + 1;
    unsigned long v = 0;
    if (name == "id") {
        if (!parseNumber(text, 0xFFFF, v))
            return false;
        s.recordId = static_cast<uint16_t>(v);
        return true;
    }
    if (name == "time") {
        if (!parseNumber(text, 0xFFFFFFFFul, v))
            return false;
        s.timestamp = static_cast<uint32_t>(v);
        return true;
    }
    // The remaining fields are one byte wide and share a single range check and store. The pointer
    // stays null for an unknown name, and the record is written only when both name and value are
    // good.
    uint8_t* byte = nullptr;
    if (name == "type")
        byte = &s.sensorType;
    else if (name == "number")
        byte = &s.sensorNumber;
    else if (name == "trigger")
        byte = &s.eventTrigger;
    else if (name == "data1")
        byte = &s.eventData1;
    else if (name == "data2")
        byte = &s.eventData2;
    else if (name == "data3")
        byte = &s.eventData3;
    else if (name == "version")
        byte = &s.eventVersion;
    else if (name == "generator")
        byte = &s.generatorId;
    else if (name == "lun")
        byte = &s.generatorLun;
    else if (name == "rtype")
        byte = &s.recordType;
    if (byte == nullptr || !parseNumber(text, 0xFF, v))
        return false;
    *byte = static_cast<uint8_t>(v);
    return true;
}

bool hexByte(const std::string& text, unsigned char& out)
{
    std::string t = text;
    // The prefix is cut off only when something follows it. A bare "0x" stays whole and fails the
    // digit test below, because x is not a hex digit.
    if (t.size() > 2 && (t.compare(0, 2, "0x") == 0 || t.compare(0, 2, "0X") == 0))
        t = t.substr(2);
    // One or two digits are allowed. Checking the characters here matters because strtoul by
    // itself would also skip leading blanks and accept another 0x.
    if (t.empty() || t.size() > 2 || t.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    unsigned long v = 0;
    if (!parseNumber(t.c_str(), 0xFF, v, 16))
        return false;
    out = static_cast<unsigned char>(v);
    return true;
}

// Reads the record from the arguments after "add" or "full" into s, which
// holds the defaults. Returns QXPLATFORM_OK or a usage error.
int parseRecord(int argc, char** argv, bool allowRaw, Sel& s, std::string& text, bool& hasText)
{
    hasText = false;
    // Fields and --raw exclude each other in both orders: "--raw" after a field is refused by the
    // test below, and a field after "--raw" does not reach setField and ends as a bad argument.
    bool raw = false, fields = false;
    for (int i = 0; i < argc; ++i) {
        if (strcmp(argv[i], "--text") == 0) {
            if (i + 1 >= argc)
                return usageError("--text needs a text");
            // The next argument is taken as the text whatever it looks like, even with leading
            // dashes. If --text comes again, the last one counts.
            text = argv[++i];
            hasText = true;
        } else if (allowRaw && strcmp(argv[i], "--raw") == 0) {
            if (raw || fields)
                return usageError("--raw replaces the fields and comes once");
            raw = true;
            unsigned char bytes[16];
            int n = 0;
            // The length tells the two forms apart: a single byte has at most four characters, as
            // in 0x1F, so an argument of 32 can only be the run.
            if (i + 1 < argc && strlen(argv[i + 1]) == 32) {
                std::string run = argv[++i];
                // Byte n is made of the two digits at position 2n: byte 3 comes from positions 6
                // and 7.
                for (n = 0; n < 16; ++n)
                    if (!hexByte(run.substr(static_cast<size_t>(n) * 2, 2), bytes[n]))
                        return usageError("--raw: not a run of 32 hex digits");
            } else {
                // i moves on only past an argument that was a valid byte, and it ends on the last
                // one used. The outer loop then continues with the argument after it, so a --text
                // following the 16 bytes is still read.
                for (; n < 16 && i + 1 < argc && hexByte(argv[i + 1], bytes[n]); ++n)
                    ++i;
                if (n != 16)
                    return usageError("--raw needs 16 hex bytes");
            }
            // Replaces the whole record, defaults included. The copy relies on Sel being no larger
            // than the 16 bytes read and having its fields in the byte order of the record.
            memcpy(&s, bytes, sizeof s);
        } else if (!raw && setField(s, argv[i])) {
            fields = true;
        } else {
            std::string what = std::string("bad argument \"") + argv[i] + "\"";
            return usageError(what.c_str());
        }
    }
    return QXPLATFORM_OK;
}

int selAdd(int argc, char** argv)
{
    Sel s = defaultRecord();
    std::string text;
    bool hasText = false;
    int rc = parseRecord(argc, argv, true, s, text, hasText);
    if (rc != QXPLATFORM_OK)
        return rc;
    // Without --text a null pointer is passed, so "no text" stays distinct from an empty text
    // given with --text.
    rc = QXEL_WriteEvent(&s, hasText ? text.c_str() : nullptr);
    if (rc != QXEL_SUCCESS)
        return libraryError("writing the record", rc);
    printf("record written\n");
    return QXPLATFORM_OK;
}

// Additional texts come from outside (mount points, trap contents): shown
// with control characters escaped so that they cannot steer the terminal.
std::string printable(const char* text)
{
    std::string out;
    // Reading through unsigned char makes bytes from 0x80 on compare as large values and not as
    // negative ones, so they are escaped as well.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != '\0'; ++p) {
        // The backslash is escaped too, so a text that literally contains \x0A cannot be mistaken
        // for an escaped newline: it comes out as \x5Cx0A.
        if (*p < 0x20 || *p >= 0x7F || *p == '\\') {
            char buf[8];
            snprintf(buf, sizeof buf, "\\x%02X", *p);
            out += buf;
        } else {
            out += static_cast<char>(*p);
        }
    }
    return out;
}

int selList()
{
    int count = 0, freeSlots = 0;
    int rc = QXEL_GetNumberOfEvents(&count);
    if (rc != QXEL_SUCCESS)
        return libraryError("counting the records", rc);
    printf("ID    TIME (UTC)           RT GEN LUN VER TYPE NUM TRIG D1 D2 D3 TEXT\n");
    for (int row = 0; row < count; ++row) {
        EvtStruct e;
        rc = QXEL_ReadEventLogEntry(row, &e);
        if (rc == QXEL_ERR_NOT_FOUND)
            break;   // cleared meanwhile
        if (rc != QXEL_SUCCESS)
            return libraryError("reading a record", rc);
        const Sel& s = e.selEntry;
        time_t t = static_cast<time_t>(s.timestamp);
        struct tm tm;
        char when[32] = "-";
        if (gmtime_r(&t, &tm) != nullptr)
            (void)strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);   // always fits: 19 characters
        printf("%04X  %-19s  %02X %02X  %02X  %-3u %02X   %02X  %02X   %02X %02X %02X %s\n", s.recordId, when,
               s.recordType, s.generatorId, s.generatorLun, s.eventVersion, s.sensorType, s.sensorNumber,
               s.eventTrigger, s.eventData1, s.eventData2, s.eventData3, printable(e.szAddString).c_str());
    }
    rc = QXEL_GetFreeSpace(&freeSlots);
    if (rc != QXEL_SUCCESS)
        return libraryError("reading the free space", rc);
    printf("%d records, %d free\n", count, freeSlots);
    return QXPLATFORM_OK;
}

int selClear()
{
    int rc = QXEL_ClearEventLog();
    if (rc != QXEL_SUCCESS)
        return libraryError("clearing the log", rc);
    printf("event log cleared\n");
    return QXPLATFORM_OK;
}

int selFull(int argc, char** argv)
{
    // By default an OEM sensor type that the event specification file
    // leaves alone, so that filling the log sends no traps.
    Sel s = defaultRecord();
    // Set before the arguments are parsed, so type= and trigger= can still override these values.
    s.sensorType = 0xC0;
    s.eventTrigger = 0x6F;
    std::string text;
    bool hasText = false;
    // --raw is not allowed here; without an equals sign it fails in setField too and is reported
    // as a bad argument.
    int rc = parseRecord(argc, argv, false, s, text, hasText);
    if (rc != QXPLATFORM_OK)
        return rc;
    int written = 0;
    // The free space is asked for again before each write, because other writers may use slots
    // meanwhile. The loop ends at zero free slots or when the write itself reports a full log, and
    // a log that is full from the start gives 0 records written.
    for (;;) {
        int freeSlots = 0;
        rc = QXEL_GetFreeSpace(&freeSlots);
        if (rc != QXEL_SUCCESS)
            return libraryError("reading the free space", rc);
        if (freeSlots <= 0)
            break;
        rc = QXEL_WriteEvent(&s, hasText ? text.c_str() : "filler");
        if (rc == QXEL_ERR_FULL)
            break;   // another writer took the last slot
        if (rc != QXEL_SUCCESS)
            return libraryError("filling the log", rc);
        // Counts only the records this command wrote, not those other writers added in the same
        // time.
        ++written;
    }
    printf("%d records written, log full\n", written);
    return QXPLATFORM_OK;
}

int selFail(int argc, char** argv)
{
    if (argc != 1)
        return usageError("fail takes one of on, off, read, write");
    int mask;
    if (strcmp(argv[0], "on") == 0)
        mask = qxevtsim::FAIL_ALL;
    else if (strcmp(argv[0], "off") == 0)
        mask = qxevtsim::FAIL_NONE;
    else if (strcmp(argv[0], "read") == 0)
        mask = qxevtsim::FAIL_READ;
    else if (strcmp(argv[0], "write") == 0)
        mask = qxevtsim::FAIL_WRITE;
    else
        return usageError("fail takes one of on, off, read, write");
    int err = qxevtsim::setFailure(mask);
    if (err != 0) {
        fprintf(stderr, "qxplatform sel: cannot set the failure switch: %s\n", strerror(err));
        return QXPLATFORM_FAILED;
    }
    printf("event log failures: %s\n", argv[0]);
    return QXPLATFORM_OK;
}

int runSel(int argc, char** argv)
{
    if (argc < 2)
        return usageError("missing verb");
    const char* verb = argv[1];
    // For "sel add type=1" argc is 3, so n is 1 and rest[0] is "type=1". The test above guarantees
    // at least two arguments, so n cannot become negative.
    int n = argc - 2;
    char** rest = argv + 2;
    if (strcmp(verb, "add") == 0)
        return selAdd(n, rest);
    if (n != 0 && (strcmp(verb, "list") == 0 || strcmp(verb, "clear") == 0))
        return usageError("list and clear take no arguments");
    if (strcmp(verb, "list") == 0)
        return selList();
    if (strcmp(verb, "clear") == 0)
        return selClear();
    if (strcmp(verb, "full") == 0)
        return selFull(n, rest);
    if (strcmp(verb, "fail") == 0)
        return selFail(n, rest);
    return usageError("unknown verb");
}

}   // namespace

QXPLATFORM_COMMAND(sel, "sel", "hardware event log: add, list, clear, full, fail", runSel, selUsage);
