// The BIOS version queries of the software version inventory, over the
// system information library.
#ifndef QX_SWVAPI_H
#define QX_SWVAPI_H

// Removes every trailing blank of text in place; null is returned as null.
char* Trim(char* text);

// Each takes a buffer from malloc and its size and returns the buffer
// holding the version, enlarged with realloc when the text needs more room
// (then the caller owns the returned pointer instead of its own). Null when
// the machine has no such BIOS (SYSAPI_DmiBiosNotFound) or the buffer could
// not be enlarged: the caller's buffer is then still the caller's. Other
// exceptions of the library are not caught.
char* DLL_GetSystemBIOSVersion(char* buffer, int size);
char* DLL_GetSCSIBIOSVersion(char* buffer, int size);
char* DLL_GetVideoBIOSVersion(char* buffer, int size);

#endif
