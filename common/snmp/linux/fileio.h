// INI profile files: "[section]" header lines followed by
// "key=value" lines, read and updated in the manner of the classic
// profile-string calls. Every call reads the whole file anew; writes replace
// the file through a safe rewrite (safefile.h). Paths are used as given:
// callers build them with qxPath().
#ifndef QX_FILEIO_H
#define QX_FILEIO_H

// Longest section name and key whose search patterns ("[" name "]" and
// name "=") fit the 260-byte pattern buffers. Longer names are not found by
// the readers and refused by the writer.
enum { PROFILE_MAX_SECTION = 257, PROFILE_MAX_KEY = 258 };

#ifdef __cplusplus
extern "C" {
#endif

// Copies the value of key in section into ret (at most size - 1 characters,
// always terminated), or the default when the file, section or key is absent
// or the value is empty. One double quote after "=" is dropped, and then a
// closing one. Returns the length of the buffer's text; 0 when the file
// cannot be read (the buffer holds the default) and 0, writing nothing, when
// ret is null or size <= 0.
int GetPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* ret, int size,
                            const char* path);

// The value (at most 24 characters) read as strtol base 10 reads it; the
// default when the value is absent or empty.
int GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const char* path);

// Sets key=value in section: in place when the key exists, at the end of the
// section when it does not, in a new section at the end of the file when the
// section does not exist; a missing file is created (0644). Returns 1 on
// success and 0, leaving the file as it was, when an argument is null or
// refused (CR or LF, a leading "[", "]" in the section, "=" in the key or a
// key beginning with white space, which no reader could find again, a name
// beyond the limits), when the file exists but cannot be opened for update,
// or when reading or rewriting fails. In a file holding a stray NUL byte,
// where the readers stop, a new section goes before that byte.
int WritePrivateProfileString(const char* section, const char* key, const char* value, const char* path);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
// Internal helpers, exported for the component registration library.

// The "[" of the first valid header of section in the NUL-terminated text, or
// null (also for a null or over-long name).
char* FindSectionHeader(char* text, const char* section);

// Searches the entries that follow start (the line feed ending the header
// line) for key and copies its value into ret as GetPrivateProfileString
// does; ret is left alone when the key is absent or its value empty. A null
// start or key, or an over-long key, finds nothing. Always returns 1.
int GetEntryKeyString(char* start, const char* key, char* ret, int size);

// Size of the open file from fstat, or -1.
long filelength(int fd);

// Copies at most size - 1 characters of src and terminates dest; writes
// nothing when size <= 0 or dest is null. A null src copies the empty text.
void MYstrncpy(char* dest, const char* src, int size);

// Trace hook: does nothing.
void DbgPrint(const char* format, ...);
#endif

#endif
