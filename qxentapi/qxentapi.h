// libqxentapi.so.1: registers a manageable component of the server (the
// remote management card, say) in the component file
// /usr/qxserver/etc/qxentagt.ini, which the entity agent serves as its
// component table. Every call reads and writes the file anew; changes are
// made under the component file's lock (compfile.h) and each write replaces
// the file whole.
#ifndef QX_QXENTAPI_H
#define QX_QXENTAPI_H

#include <cstdint>

// One component. Text fields are NUL-terminated within their arrays.
typedef struct _EntityInfo {
    char szSysObjID[64];          // system object identifier, dotted, no leading dot
    int32_t szRelationshipType;   // 255 marks an invalid record; 5: an update writes nothing
    char szUniqueID[64];          // the key by which components are found
    char szURL[256];
    char szLabelLink[256];
    char szIPAddress[20];
} EntityInfo;

// Results of the component calls.
enum {
    kEntOk = 0,
    kEntInvalid = 1,             // invalid record, or a field the file cannot hold
    kEntAlreadyRegistered = 2,   // RegisterComponent: nothing written
    kEntUnknown = 3,             // UpdateComponent: no component with that unique id
    kEntNotStored = -1           // the lock could not be had or a write failed; the file is as it was
};

extern "C" {

// The path of the component file, filled by GetIniFilePath.
extern char g_szIniFile[256];

// 0 registered, 1 invalid, 2 already registered, -1 not stored.
int RegisterComponent(EntityInfo info);
// 0 updated (also for relationship 5, which writes nothing), 1 invalid,
// 3 unknown, -1 not stored.
int UpdateComponent(EntityInfo info);
// 1 for an invalid record, else 0; the file is left unchanged.
int UnRegisterComponent(EntityInfo info);
// Sets the file path and returns 0; the file is left unchanged.
int ClearAllComponents();
// value in decimal (radix 10) or upper-case hexadecimal (radix 16) into
// buffer; any other radix ends the process with status 1.
char* itoa(int value, char* buffer, int radix);
}

// The directory of the component file (through the root prefix), in a
// static 256-byte buffer.
const char* GetSystemRoot();
// g_szIniFile = GetSystemRoot() + "qxentagt.ini".
void GetIniFilePath();
// True when the record is invalid: empty szSysObjID, relationship 255 or
// empty szUniqueID.
bool ValidateData(EntityInfo info);
// [TOTALCOMPONENTS] Components of the file, 0 when missing.
int GetComponentNumber();
// The number (1..n) of the first component with the record's szUniqueID, or 0.
int FindComponent(EntityInfo info);

#endif
