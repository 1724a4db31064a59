#include "cptagt.h"

#include "object.h"
#include "procnetdev.h"
#include "qxpaths.h"
#include "registry.h"
#include "rootpath.h"
#include "safefile.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// MIB-II itself: the objects lie in the system group and the interface table.
const char MIB2[] = ".1.3.6.1.2.1";
const char OBJECT_ID_KEY[] = "SYSTEM\\CurrentControlSet\\Services\\SNMP\\Parameters\\RFC1156Agent=sysObjectID";
const char CONTACT_KEY[] = "SYSTEM\\CurrentControlSet\\Services\\SNMP\\Parameters\\RFC1156Agent=sysContact";
const char LOCATION_KEY[] = "SYSTEM\\CurrentControlSet\\Services\\SNMP\\Parameters\\RFC1156Agent=sysLocation";
const char SERVICES_KEY[] = "SYSTEM\\CurrentControlSet\\Services\\SNMP\\Parameters\\RFC1156Agent=sysServices";
const char UNDEFINED[] = "<Undefined>";
// The longest text the getters read back.
const size_t kMaxText = 254;

bool answerRegistryText(SnmpValue* value, const char* key, const char* byDefault)
{
    char buffer[256];
    memset(buffer, 0, sizeof buffer);
    // GetRegData is offered 255 of the 256 zeroed bytes, so the last one stays zero and strlen
    // finds an end.
    if (GetRegData(key, buffer, kMaxText + 1) != 0)
        return value->setValue(byDefault, static_cast<unsigned>(strlen(byDefault)));
    return value->setValue(buffer, static_cast<unsigned>(strlen(buffer)));
}

// A contact or location goes into the registry as one text value.
bool storeRegistryText(const SnmpValue& value, const char* key)
{
    const unsigned char* bytes = value.getBytes();
    size_t length = bytes == nullptr ? 0 : value.getLength();
    if (length > kMaxText || (length > 0 && memchr(bytes, '\0', length) != nullptr) ||
        (length > 0 && (memchr(bytes, '\r', length) != nullptr || memchr(bytes, '\n', length) != nullptr))) {
        snmpSetError(SNMP_ERR_WRONG_VALUE);
        return false;
    }
    return SetRegData(key, length == 0 ? "" : reinterpret_cast<const char*>(bytes), length) == 0;
}

// Strips spaces and tabs at both ends and a carriage return at the end only; text of nothing but
// spaces and tabs gives an empty string.
std::string trimmed(const std::string& s)
{
    size_t from = s.find_first_not_of(" \t");
    if (from == std::string::npos)
        return std::string();
    size_t to = s.find_last_not_of(" \t\r");
    return s.substr(from, to - from + 1);
}

// The host name's file: the name and a line feed.
int writeHostnameFile(const std::string& name)
{
    return safeRewrite(qxPath(kHostnameFile), name + "\n", 0644);
}

// A host without a network file (Debian) keeps its name in /etc/hostname
// alone: the file first, then the kernel's name, the file put back when the
// kernel refuses.
int setHostNameInEtcHostname(const std::string& name)
{
    const std::string path = qxPath(kEtcHostnameFile);
    std::string before;
    int readError = readWholeFile(path, before);
    if (readError != 0 && readError != ENOENT)
        return -2;
    if (safeRewrite(path, name + "\n", 0644) != 0)
        return -2;
    if (sethostname(name.c_str(), name.size()) != 0) {
        if (readError == ENOENT)
            unlink(path.c_str());
        else
            safeRewrite(path, before);
        return -2;
    }
    return 0;
}

}   // namespace

bool loadObjects(const AgentRequest&)
{
    SnmpRegistrar add(objects, MIB2);
    // The row count is a function, so it follows the interfaces present instead of being settled
    // at registration.
    const SnmpRows interfaces = {getIfCount, 1, 1};
    add.scalar(".1.2.0", SNMP_OBJID, SNMP_READONLY, getObjectId);
    add.scalar(".1.4.0", SNMP_STRING, SNMP_READWRITE, getContact, setContact);
    add.scalar(".1.5.0", SNMP_STRING, SNMP_READWRITE, getName, setName);
    add.scalar(".1.6.0", SNMP_STRING, SNMP_READWRITE, getLocation, setLocation);
    add.scalar(".1.7.0", SNMP_INTEGER, SNMP_READONLY, getServices);
    add.column(".2.2.1.12.1", interfaces, SNMP_INTEGER, SNMP_READONLY, getIfZero);
    add.column(".2.2.1.13.1", interfaces, SNMP_INTEGER, SNMP_READONLY, getIfZero);
    add.column(".2.2.1.15.1", interfaces, SNMP_INTEGER, SNMP_READONLY, getIfZero);
    add.column(".2.2.1.18.1", interfaces, SNMP_INTEGER, SNMP_READONLY, getIfZero);
    return true;
}

int getIfCount(int, const SnmpOid&)
{
    ProcNetDev dev;
    if (!dev.load())
        return 0;
    // Lines after the two header lines; a last line without a line feed counts too.
    size_t lines = dev.lines().size();
    return lines > 2 ? static_cast<int>(lines - 2) : 0;
}

bool getObjectId(int, SnmpValue* value, const SnmpOid&)
{
    return answerRegistryText(value, OBJECT_ID_KEY, ".1.3.6.1.4.1.311.1.1.3.1.2");
}

bool getContact(int, SnmpValue* value, const SnmpOid&)
{
    return answerRegistryText(value, CONTACT_KEY, UNDEFINED);
}

bool setContact(int, const SnmpValue& value, const SnmpOid&)
{
    return storeRegistryText(value, CONTACT_KEY);
}

bool getLocation(int, SnmpValue* value, const SnmpOid&)
{
    return answerRegistryText(value, LOCATION_KEY, UNDEFINED);
}

bool setLocation(int, const SnmpValue& value, const SnmpOid&)
{
    return storeRegistryText(value, LOCATION_KEY);
}

bool getName(int, SnmpValue* value, const SnmpOid&)
{
    char name[256];
    memset(name, 0, sizeof name);
    // gethostname need not terminate a name it cuts off; the zeroed last byte, kept out of its
    // reach, does.
    if (gethostname(name, sizeof name - 1) != 0)
        return false;
    return value->setValue(name, static_cast<unsigned>(strlen(name)));
}

bool setName(int, const SnmpValue& value, const SnmpOid&)
{
    const unsigned char* bytes = value.getBytes();
    std::string name =
        bytes == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(bytes), value.getLength());
    char current[256];
    memset(current, 0, sizeof current);
    if (gethostname(current, sizeof current - 1) == 0 && name == current)
        return true;
    int result = MySetHostName(name);
    if (result == -1)
        snmpSetError(SNMP_ERR_WRONG_VALUE);
    return result == 0;
}

bool getServices(int, SnmpValue* value, const SnmpOid&)
{
    // A shorter value fills the low-order bytes.
    unsigned char bytes[4] = {0, 0, 0, 0};
    if (GetRegData(SERVICES_KEY, bytes, sizeof bytes) != 0)
        return value->setValue(76);
    uint32_t services = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                        static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    return value->setValue(static_cast<int>(services));
}

bool getIfZero(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(0);
}

// Accepts 1 to 64 letters, digits, hyphens, dots and underscores: "web-01.lab" passes, "web 01"
// does not. withHostName puts the name between quotes without escaping it, so it relies on quotes
// and line feeds being refused here.
bool IsValidHostName(const std::string& name)
{
    if (name.empty() || name.size() > 64)
        return false;
    for (char c : name) {
        if (!isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != '_')
            return false;
    }
    return true;
}

// Returns the file's text with every HOSTNAME assignment replaced, or with one appended when there
// is none. "A=1\nHOSTNAME=old" becomes "A=1\nHOSTNAME=\"new\"\n": other lines keep their content
// and order, and a last line without a line feed gets one.
std::string withHostName(const std::string& networkFile, const std::string& name)
{
    const std::string line = "HOSTNAME=\"" + name + "\"";
    std::string out;
    bool replaced = false;
    size_t pos = 0;
    while (pos < networkFile.size()) {
        size_t end = networkFile.find('\n', pos);
        bool terminated = end != std::string::npos;
        if (!terminated)
            end = networkFile.size();
        std::string current = networkFile.substr(pos, end - pos);
        size_t eq = current.find('=');
        // Only an assignment of HOSTNAME itself: a comment or DHCP_HOSTNAME
        // is the administrator's and stays.
        if (eq != std::string::npos && trimmed(current.substr(0, eq)) == "HOSTNAME") {
            out += line;
            replaced = true;
        } else {
            out += current;
        }
        out += '\n';
        // Past an unterminated last line pos exceeds the size, past a terminated one it equals it;
        // both end the loop without adding an empty line.
        pos = end + 1;
    }
    if (!replaced)
        out += line + "\n";
    return out;
}

int MySetHostName(const std::string& name)
{
    if (!IsValidHostName(name))
        return -1;
    char old[256];
    memset(old, 0, sizeof old);
    if (gethostname(old, sizeof old - 1) != 0)
        return -2;
    const std::string network = qxPath(kNetworkFile);
    std::string before;
    int readError = readWholeFile(network, before);
    if (readError == ENOENT)
        return setHostNameInEtcHostname(name);
    if (readError != 0)
        return -2;

    // The files first: when the kernel refuses the name, they are put back,
    // and the host never carries a name its files do not.
    if (safeRewrite(network, withHostName(before, name)) != 0)
        return -2;
    if (sethostname(name.c_str(), name.size()) != 0) {
        safeRewrite(network, before);
        return -2;
    }
    if (writeHostnameFile(name) != 0) {
        sethostname(old, strlen(old));
        safeRewrite(network, before);
        return -2;
    }
    return 0;
}
