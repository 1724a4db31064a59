/*
 * Each version query hands its library function to one helper, which fetches the text, fits it
 * into the caller's malloc buffer and trims it there.
 */
#include "swvapi.h"

#include "qxsysapi.h"

#include <cstdlib>
#include <cstring>

namespace {

char* versionInto(CString (*query)(), char* buffer, int size)
{
    if (buffer == nullptr || size <= 0)
        return nullptr;
    // The fetch comes before any use of the buffer, so an exception that passes through leaves the
    // caller's block as it was.
    CString version;
    try {
        version = query();
    } catch (const SYSAPI_DmiBiosNotFound&) {
        return nullptr;
    }
    const int length = version.GetLength();
    if (length < 0)
        return nullptr;
    // The text and its terminator.
    if (length + 1 > size) {
        // Sized on the untrimmed text: "A08 " in a buffer of 4 grows to 5. A failed realloc keeps
        // the old block alive.
        char* bigger = static_cast<char*>(realloc(buffer, static_cast<size_t>(length) + 1));
        if (bigger == nullptr)
            return nullptr;
        buffer = bigger;
    }
    memcpy(buffer, static_cast<const char*>(version), static_cast<size_t>(length));
    buffer[length] = '\0';
    return Trim(buffer);
}

}   // namespace

char* Trim(char* text)
{
    if (text == nullptr)
        return nullptr;
    size_t n = strlen(text);
    // Testing n first keeps an all-blank text from being read before its start.
    while (n > 0 && text[n - 1] == ' ')
        text[--n] = '\0';
    return text;
}

char* DLL_GetSystemBIOSVersion(char* buffer, int size)
{
    return versionInto(SYSAPI_GetSystemBIOSVersion, buffer, size);
}

char* DLL_GetSCSIBIOSVersion(char* buffer, int size)
{
    return versionInto(SYSAPI_GetSCSIBIOSVersion, buffer, size);
}

char* DLL_GetVideoBIOSVersion(char* buffer, int size)
{
    return versionInto(SYSAPI_GetVideoBIOSVersion, buffer, size);
}
