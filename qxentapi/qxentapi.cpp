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
    size_t length = strnlen(field, N);
    return length < N && componentTextAcceptable(field, length, N - 1);
}

bool storable(const EntityInfo& info)
{
    return storableField(info.szSysObjID) && storableField(info.szUniqueID) && storableField(info.szURL)
        && storableField(info.szLabelLink) && storableField(info.szIPAddress);
}

bool invalid(const EntityInfo& info)
{
    return ValidateData(info) || !storable(info);
}

void componentSection(char* buffer, size_t size, int i)
{
    memset(buffer, 0, size);
    snprintf(buffer, size, "Component%d", i);
}

// The component file as it was before a change: a change of several keys
// that fails halfway is undone, so the file never holds half a component.
class Snapshot {
public:
    Snapshot()
    {
        int err = readWholeFile(g_szIniFile, contents);
        existed = err == 0;
        readable = err == 0 || err == ENOENT;
    }
    bool readable = false;

    void restore() const
    {
        if (existed)
            safeRewrite(g_szIniFile, contents);
        else
            unlink(g_szIniFile);
    }

private:
    std::string contents;
    bool existed = false;
};

// The six keys of a component, in the file's order.
bool writeComponent(int i, const EntityInfo& info)
{
    char section[256];
    componentSection(section, sizeof section, i);
    char relationship[16];
    itoa(info.szRelationshipType, relationship, 10);
    return WritePrivateProfileString(section, "SysObjID", info.szSysObjID, g_szIniFile) == 1
        && WritePrivateProfileString(section, "RelationshipType", relationship, g_szIniFile) == 1
        && WritePrivateProfileString(section, "UniqueID", info.szUniqueID, g_szIniFile) == 1
        && WritePrivateProfileString(section, "URL", info.szURL, g_szIniFile) == 1
        && WritePrivateProfileString(section, "LabelLink", info.szLabelLink, g_szIniFile) == 1
        && WritePrivateProfileString(section, "IPAddress", info.szIPAddress, g_szIniFile) == 1;
}

} // namespace

const char* GetSystemRoot()
{
    memset(systemRoot, 0, sizeof systemRoot);
    MYstrncpy(systemRoot, qxPath(kComponentDir).c_str(), sizeof systemRoot);
    return systemRoot;
}

void GetIniFilePath()
{
    memset(g_szIniFile, 0, sizeof g_szIniFile);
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
    if (FindComponent(info) != 0)
        return kEntAlreadyRegistered;
    Snapshot before;
    if (!before.readable)
        return kEntNotStored;
    int n = GetComponentNumber();
    if (n < 0 || n == 2147483647)
        return kEntNotStored;   // a count no new component can follow
    ++n;
    char count[16];
    itoa(n, count, 10);
    // The count goes in before the new section.
    if (WritePrivateProfileString(TOTAL_SECTION, TOTAL_KEY, count, g_szIniFile) != 1
        || !writeComponent(n, info)) {
        before.restore();
        return kEntNotStored;
    }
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
    if (info.szRelationshipType == 5)
        return kEntOk;
    Snapshot before;
    if (!before.readable)
        return kEntNotStored;
    if (!writeComponent(i, info)) {
        before.restore();
        return kEntNotStored;
    }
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
        snprintf(buffer, 12, "%X", static_cast<unsigned>(value));
    } else {
        fprintf(stderr, "itoa(): unknown base: %d", radix);
        exit(1);
    }
    return buffer;
}
