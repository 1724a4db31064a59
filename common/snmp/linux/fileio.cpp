#include "fileio.h"

#include "safefile.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// White space as isspace reads it in the C locale, whatever the locale.
inline bool isWhite(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Searches the entries that follow start (the line feed that ends a header
// line) for the line "key=...": skips white space (blank lines and
// indentation), stops at the end of the text or at a "[", compares, or goes on
// at the next line feed. Returns the key's first character when found.
// Otherwise returns null and sets stop to where the search stopped (the "[" or
// the end of the text), or to null when the section's last line ran into the
// end of the text without a line feed.
const char* searchEntries(const char* start, const char* key, size_t keyLength, const char** stop)
{
    const char* p = start;
    for (;;) {
        while (*p != '\0' && isWhite(*p))
            ++p;
        if (*p == '\0' || *p == '[') {
            *stop = p;
            return nullptr;
        }
        if (strncmp(p, key, keyLength) == 0 && p[keyLength] == '=')
            return p;
        p = strchr(p, '\n');
        if (p == nullptr) {
            *stop = nullptr;
            return nullptr;
        }
    }
}

// Text that may go into a profile file as a section name, key or value: no
// line break (a C string cannot hold a NUL), no leading "[", within the limit.
bool writableText(const char* text, size_t limit)
{
    if (text[0] == '[')
        return false;
    if (strpbrk(text, "\r\n") != nullptr)
        return false;
    return strlen(text) <= limit;
}

}   // namespace

// ---- Internal helpers --------------------------------------------------------

char* FindSectionHeader(char* text, const char* section)
{
    if (text == nullptr || section == nullptr)
        return nullptr;
    size_t nameLength = strlen(section);
    if (nameLength > PROFILE_MAX_SECTION)
        return nullptr;   // its pattern would not fit the 260-byte buffer
    char pattern[260];
    pattern[0] = '[';
    memcpy(pattern + 1, section, nameLength);
    pattern[nameLength + 1] = ']';
    pattern[nameLength + 2] = '\0';
    const size_t patternLength = nameLength + 2;

    char* p = text;
    for (;;) {
        char* hit = strstr(p, pattern);
        if (hit == nullptr)
            return nullptr;
        bool accepted = true;
        // Only white space between the start of the line and the "[".
        for (char* q = hit; q > text && q[-1] != '\n'; --q) {
            if (!isWhite(q[-1])) {
                accepted = false;
                break;
            }
        }
        if (accepted) {
            // Only white space up to the end of the line or a ";" comment.
            char* r = hit + patternLength;
            while (*r != '\0' && *r != '\n' && isWhite(*r))
                ++r;
            if (*r == '\0' || *r == '\n' || *r == ';')
                return hit;
        }
        p = strchr(hit, '\n');
        if (p == nullptr)
            return nullptr;
    }
}

int GetEntryKeyString(char* start, const char* key, char* ret, int size)
{
    if (start == nullptr || key == nullptr)
        return 1;
    size_t keyLength = strlen(key);
    if (keyLength > PROFILE_MAX_KEY)
        return 1;   // its pattern would not fit the 260-byte buffer
    const char* stop = nullptr;
    const char* hit = searchEntries(start, key, keyLength, &stop);
    if (hit == nullptr || ret == nullptr || size <= 0)
        return 1;

    const char* value = hit + keyLength + 1;
    bool quoted = false;
    if (*value == '"') {
        ++value;
        quoted = true;
    }
    int copied = 0;
    while (copied < size - 1 && value[copied] != '\0' && value[copied] != '\n') {
        ret[copied] = value[copied];
        ++copied;
    }
    if (copied > 0) {
        if (quoted && ret[copied - 1] == '"')
            --copied;
        ret[copied] = '\0';
    }
    // An empty value leaves the default in the buffer.
    return 1;
}

long filelength(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return -1;
    return static_cast<long>(st.st_size);
}

void MYstrncpy(char* dest, const char* src, int size)
{
    if (dest == nullptr || size <= 0)
        return;
    int i = 0;
    if (src != nullptr) {
        for (; i < size - 1 && src[i] != '\0'; ++i)
            dest[i] = src[i];
    }
    dest[i] = '\0';
}

void DbgPrint(const char*, ...) {}

// ---- Profile functions -------------------------------------------------------

extern "C" int GetPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* ret,
                                       int size, const char* path)
{
    if (ret == nullptr || size <= 0)
        return 0;
    MYstrncpy(ret, defaultValue, size);
    if (path == nullptr)
        return 0;
    try {
        std::string contents;
        if (readWholeFile(path, contents) != 0)
            return 0;
        char* header = FindSectionHeader(contents.data(), section);
        if (header != nullptr)
            GetEntryKeyString(strchr(header, '\n'), key, ret, size);
    } catch (...) {
        return 0;   // no memory: the buffer holds the default
    }
    return static_cast<int>(strlen(ret));
}

extern "C" int GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const char* path)
{
    char buffer[25];
    if (GetPrivateProfileString(section, key, "", buffer, sizeof buffer, path) == 0)
        return defaultValue;
    // strtol of the original 32-bit platform: saturates at the int range.
    long value = strtol(buffer, nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

extern "C" int WritePrivateProfileString(const char* section, const char* key, const char* value, const char* path)
{
    if (section == nullptr || key == nullptr || value == nullptr || path == nullptr)
        return 0;
    // A "]" would end the header early and put the entry into another
    // section ("A];x" is read as section A with a comment).
    if (!writableText(section, PROFILE_MAX_SECTION) || strchr(section, ']') != nullptr ||
        !writableText(key, PROFILE_MAX_KEY) || strchr(key, '=') != nullptr || isWhite(key[0]) ||
        !writableText(value, SIZE_MAX))
        return 0;

    try {
        // The file must be open for update, as the classic call opened it;
        // only a missing file is created.
        std::string target = path;
        int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            struct stat st;
            bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
            close(fd);
            if (!regular)
                return 0;   // never replace a device, FIFO or the like
            struct stat link;
            if (lstat(path, &link) == 0 && S_ISLNK(link.st_mode)) {
                // Rewrite the file the link points to, keeping the link.
                char* real = realpath(path, nullptr);
                if (real == nullptr)
                    return 0;
                target = real;
                free(real);
            }
        } else if (errno != ENOENT) {
            return 0;
        }

        std::string contents;
        int err = readWholeFile(target, contents);
        if (err == ENOENT)
            contents.clear();
        else if (err != 0)
            return 0;

        const std::string entry = std::string(key) + "=" + value;
        const size_t size = contents.size();
        char* text = contents.data();
        const size_t textLength = strlen(text);   // up to a stray NUL, as the search sees it
        char* header = size > 0 ? FindSectionHeader(text, section) : nullptr;

        if (header == nullptr) {
            // New section at the end of the text, on a line of its own. The
            // end is where the readers stop: before a stray NUL byte, after
            // which nothing could be found again.
            std::string addition;
            if (textLength > 0 && text[textLength - 1] != '\n')
                addition += '\n';
            addition += "[";
            addition += section;
            addition += "]\n";
            addition += entry;
            addition += '\n';
            contents.insert(textLength, addition);
        } else {
            const char* start = strchr(header, '\n');
            const char* stop = nullptr;
            const char* hit = start != nullptr ? searchEntries(start, key, strlen(key), &stop) : nullptr;
            if (hit != nullptr) {
                // Replace key=old up to the first CR or LF; the line end stays.
                size_t from = static_cast<size_t>(hit - text);
                size_t to = from;
                while (to < textLength && text[to] != '\r' && text[to] != '\n')
                    ++to;
                contents.replace(from, to - from, entry);
            } else if (stop != nullptr) {
                // Before the "[" of the next header line, or at the end.
                size_t at = static_cast<size_t>(stop - text);
                std::string insertion = entry + "\n";
                if (at == textLength && at > 0 && text[at - 1] != '\n')
                    insertion.insert(0, 1, '\n');
                contents.insert(at, insertion);
            } else {
                // The section's last line (or its header) is the text's
                // unterminated last line: end it first.
                contents.insert(textLength, "\n" + entry + "\n");
            }
        }

        return safeRewrite(target, contents, 0644) == 0 ? 1 : 0;
    } catch (...) {
        return 0;   // no memory: nothing written
    }
}
