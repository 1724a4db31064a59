/*
 * Keeps a numbered list of components in an ini file: a count under TOTALCOMPONENTS and a
 * ComponentN section per number. Registering and updating follow the same path: check the record,
 * fill g_szIniFile, take the file lock, search by unique id, edit a staged copy and write that
 * copy over the file. GetIniFilePath must have run before anything that uses g_szIniFile; the
 * exported component calls do this themselves, while GetComponentNumber and FindComponent rely on
 * their caller. The path and directory buffers are process-wide, so a later call overwrites them.
 */
#include "qxentapi.h"

#include "compfile.h"
#include "fileio.h"
#include "qxpaths.h"
#include "rootpath.h"
#include "safefile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

char g_szIniFile[256];

namespace {

char systemRoot[256];
int lastCount = 0;

const char TOTAL_SECTION[] = "TOTALCOMPONENTS";
const char TOTAL_KEY[] = "Components";

// A text field the file can hold: terminated within its array and a
// storable value (compfile.h).
template <size_t N>
bool storableField(const char (&field)[N])
{
    // strnlen stops at the array's end, so a length of N means no terminator was found. For the
    // 20-byte szIPAddress, 19 characters pass and 20 are refused.
    size_t length = strnlen(field, N);
    return length < N && componentTextAcceptable(field, length, N - 1);
}

bool storable(const EntityInfo& info)
{
    return storableField(info.szSysObjID) && storableField(info.szUniqueID) && storableField(info.szURL) &&
           storableField(info.szLabelLink) && storableField(info.szIPAddress);
}

bool invalid(const EntityInfo& info)
{
    // The two checks have opposite senses: ValidateData is true for a bad record, storable for a
    // good one.
    return ValidateData(info) || !storable(info);
}

void componentSection(char* buffer, size_t size, int i)
{
    memset(buffer, 0, size);
    snprintf(buffer, size, "Component%d", i);
}

// A change of several keys is made on a copy of the component file (under
// the file's lock) and the copy then replaces the file in one rewrite:
// readers never see half a component, and a failed write leaves the file
// as it was.
class Staging {
public:
    // Needs g_szIniFile filled and the lock held, since the copy's name is the same for every
    // writer. A missing file counts as empty, which lets the first registration create it; any
    // other read error leaves ready false.
    Staging() : path(std::string(g_szIniFile) + ".new")
    {
        std::string contents;
        int err = readWholeFile(g_szIniFile, contents);
        ready = (err == 0 || err == ENOENT) && safeRewrite(path, contents) == 0;
    }
    // Needed after a successful commit too, because commit copies the contents and leaves the
    // staged file in place.
    ~Staging() { unlink(path.c_str()); }
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;

    bool ready = false;
    const char* file() const { return path.c_str(); }

    bool commit() const
    {
        std::string contents;
        return readWholeFile(path, contents) == 0 && safeRewrite(g_szIniFile, contents) == 0;
    }

private:
    std::string path;
};

// The six keys of a component, in the file's order.
bool writeComponent(int i, const EntityInfo& info, const char* file)
{
    char section[256];
    componentSection(section, sizeof section, i);
    char relationship[16];
    itoa(info.szRelationshipType, relationship, 10);
    // The chain stops at the first failed key and may leave the section incomplete, but only in
    // the staged copy: callers commit only when this returns true.
    return WritePrivateProfileString(section, "SysObjID", info.szSysObjID, file) == 1 &&
           WritePrivateProfileString(section, "RelationshipType", relationship, file) == 1 &&
           WritePrivateProfileString(section, "UniqueID", info.szUniqueID, file) == 1 &&
           WritePrivateProfileString(section, "URL", info.szURL, file) == 1 &&
           WritePrivateProfileString(section, "LabelLink", info.szLabelLink, file) == 1 &&
           WritePrivateProfileString(section, "IPAddress", info.szIPAddress, file) == 1;
}

}   // namespace

const char* GetSystemRoot()
{
    memset(systemRoot, 0, sizeof systemRoot);
    MYstrncpy(systemRoot, qxPath(kComponentDir).c_str(), sizeof systemRoot);
    return systemRoot;
}

void GetIniFilePath()
{
    memset(g_szIniFile, 0, sizeof g_szIniFile);
    // The directory already ends in a slash, so the name follows it directly.
    snprintf(g_szIniFile, sizeof g_szIniFile, "%s%s", GetSystemRoot(), "qxentagt.ini");
}

bool ValidateData(EntityInfo info)
{
    return info.szSysObjID[0] == '\0' || info.szRelationshipType == 255 || info.szUniqueID[0] == '\0';
}

int GetComponentNumber()
{
    lastCount = GetPrivateProfileInt(TOTAL_SECTION, TOTAL_KEY, 0, g_szIniFile);
    return lastCount;
}

int FindComponent(EntityInfo info)
{
    int n = GetComponentNumber();
    for (int i = 1; i <= n; ++i) {
        char section[256];
        componentSection(section, sizeof section, i);
        char id[64];
        memset(id, 0, sizeof id);
        GetPrivateProfileString(section, "UniqueID", "", id, sizeof id, g_szIniFile);
        // A missing section reads as the empty id, which cannot equal the non-empty unique id of a
        // validated record. The comparison is case-sensitive.
        if (strncmp(id, info.szUniqueID, sizeof id) == 0)
            return i;
    }
    return 0;
}

extern "C" int RegisterComponent(EntityInfo info)
{
    if (invalid(info))
        return kEntInvalid;
    GetIniFilePath();
    ComponentFileLock lock;
    if (!lock.held())
        return kEntNotStored;
    // Searched under the lock, so two processes registering the same id cannot both find it
    // absent.
    if (FindComponent(info) != 0)
        return kEntAlreadyRegistered;
    int n = GetComponentNumber();
    // A count of -1, for example, would lead to Component0, which FindComponent never visits
    // because it starts at 1.
    if (n < 0 || n == 2147483647)
        return kEntNotStored;   // a count no new component can follow
    ++n;
    char count[16];
    itoa(n, count, 10);
    // Declared after the lock and so destroyed before it: the staged copy is removed while the
    // lock is still held.
    Staging change;
    // The count goes in before the new section.
    if (!change.ready || WritePrivateProfileString(TOTAL_SECTION, TOTAL_KEY, count, change.file()) != 1 ||
        !writeComponent(n, info, change.file()) || !change.commit())
        return kEntNotStored;
    return kEntOk;
}

extern "C" int UpdateComponent(EntityInfo info)
{
    if (invalid(info))
        return kEntInvalid;
    GetIniFilePath();
    ComponentFileLock lock;
    if (!lock.held())
        return kEntNotStored;
    int i = FindComponent(info);
    if (i == 0)
        return kEntUnknown;
    // Tested after the search, so an unknown id gets kEntUnknown even with relationship 5.
    if (info.szRelationshipType == 5)
        return kEntOk;
    Staging change;
    if (!change.ready || !writeComponent(i, info, change.file()) || !change.commit())
        return kEntNotStored;
    return kEntOk;
}

extern "C" int UnRegisterComponent(EntityInfo info)
{
    if (invalid(info))
        return kEntInvalid;
    GetIniFilePath();
    FindComponent(info);
    return kEntOk;
}

extern "C" int ClearAllComponents()
{
    GetIniFilePath();
    return kEntOk;
}

extern "C" char* itoa(int value, char* buffer, int radix)
{
    // At most "-2147483648" or "FFFFFFFF" and the NUL.
    if (radix == 10) {
        snprintf(buffer, 12, "%d", value);
    } else if (radix == 16) {
        // The cast shows negative values as their two's complement bits: -1 becomes FFFFFFFF,
        // without a minus sign.
        snprintf(buffer, 12, "%X", static_cast<unsigned>(value));
    } else {
        fprintf(stderr, "itoa(): unknown base: %d", radix);
        exit(1);
    }
    return buffer;
}
