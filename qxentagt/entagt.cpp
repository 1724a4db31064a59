#include "entagt.h"

#include "compfile.h"
#include "fileio.h"
#include "object.h"
#include "registry.h"
#include "subtrees.h"

#include <cstring>
#include <string>

namespace {

const char MIB[] = QX_SUBTREE_QXENTAGT;
// Read for both the identity object and the serial number object, which therefore report the same
// text.
const char SERIAL_KEY[] = "SOFTWARE\\Quenmark\\Porlavix\\qxwbm\\CurrentVersion=SerialNumber";
// Must stay equal to the section the registration library keeps its count in, or the table would
// have no rows.
const char TOTAL_SECTION[] = "TOTALCOMPONENTS";

// The length is taken with strlen, so text must be terminated; an empty text is passed on with
// length 0.
bool answerText(SnmpValue* value, const char* text)
{
    return value->setValue(text, static_cast<unsigned>(strlen(text)));
}

// A missing file, section or key yields the "" default, so the object answers an empty text
// instead of failing.
bool answerFileText(SnmpValue* value, const char* section, const char* key)
{
    // Holds the longest text a set may store, 255 bytes, plus its NUL.
    char buffer[256];
    memset(buffer, 0, sizeof buffer);
    GetPrivateProfileString(section, key, "", buffer, sizeof buffer, componentFilePath().c_str());
    return answerText(value, buffer);
}

// index is the zero-based row: row 0 reads section Component1.
bool answerComponentText(int index, SnmpValue* value, const char* key)
{
    char section[256];
    getComponentSection(section, sizeof section, index + 1);
    return answerFileText(value, section, key);
}

// The value as the file would hold it: a set's text, refused (wrong-value)
// when it cannot be stored as one value line.
bool storableText(const SnmpValue& value, std::string* text)
{
    // A value without bytes counts as length 0, which passes the check and stores an empty text.
    const unsigned char* bytes = value.getBytes();
    size_t length = bytes == nullptr ? 0 : value.getLength();
    const char* chars = reinterpret_cast<const char*>(bytes);
    // The limit is one less than the read buffer in answerFileText, so a stored text reads back
    // whole: 255 bytes pass, 256 are refused.
    if (!componentTextAcceptable(chars, length, 255)) {
        snmpSetError(SNMP_ERR_WRONG_VALUE);
        return false;
    }
    text->assign(chars == nullptr ? "" : chars, length);
    return true;
}

// Writes one key under the component file's lock: a registration of the
// component library at the same moment loses nothing, and neither does this.
bool storeFileText(const SnmpValue& value, const char* section, const char* key)
{
    // The text is checked before the lock is taken, so a refused value never waits for another
    // writer.
    std::string text;
    if (!storableText(value, &text))
        return false;
    ComponentFileLock lock;
    if (!lock.held())
        return false;   // commit-failed
    // No error is set on failure: a bare false reaches the manager as commit-failed, unlike the
    // wrong-value set by storableText.
    return WritePrivateProfileString(section, key, text.c_str(), componentFilePath().c_str()) == 1;
}

// index is not compared with the row count here. The table's own row check keeps a set from
// creating a section for a component that does not exist.
bool storeComponentText(int index, const SnmpValue& value, const char* key)
{
    char section[256];
    getComponentSection(section, sizeof section, index + 1);
    return storeFileText(value, section, key);
}

bool answerSerialNumber(SnmpValue* value)
{
    char serial[256];
    memset(serial, 0, sizeof serial);
    // A failed registry read answers an empty serial, whatever the call left in the buffer.
    if (GetRegData(SERIAL_KEY, serial, sizeof serial) != 0)
        serial[0] = '\0';
    // answerText runs strlen on this buffer, so it needs a NUL even when the data fills it.
    serial[sizeof serial - 1] = '\0';
    return answerText(value, serial);
}

// A set of an object that keeps nothing: the manager is not told it stored.
bool refuseStore()
{
    // Set explicitly, because a false return alone would be reported as commit-failed.
    snmpSetError(SNMP_ERR_NOT_WRITABLE);
    return false;
}

}   // namespace

bool loadObjects(const AgentRequest&)
{
    SnmpRegistrar add(objects, MIB);
    // The count is a function, so the rows follow the file even when it changes after this table
    // was built.
    const SnmpRows rows = {entityInfoCount, 1, 1};
    // Shares its file key with .2.1.0 below: a set of either object changes what both answer.
    add.scalar(".1.1.0", SNMP_STRING, SNMP_READWRITE, getDefaultURL, setDefaultURL);
    add.scalar(".2.1.0", SNMP_STRING, SNMP_READWRITE, getManagementServerURL, setManagementServerURL);
    add.scalar(".2.2.0", SNMP_STRING, SNMP_READONLY, getID);
    add.scalar(".2.3.0", SNMP_INTEGER, SNMP_READONLY, getHealth);
    add.scalar(".2.4.0", SNMP_STRING, SNMP_READONLY, getManufacturer);
    add.scalar(".2.5.0", SNMP_STRING, SNMP_READONLY, getProduct);
    add.scalar(".2.6.0", SNMP_STRING, SNMP_READONLY, getVersion);
    add.scalar(".2.7.0", SNMP_STRING, SNMP_READONLY, getHWVersion);
    add.scalar(".2.8.0", SNMP_STRING, SNMP_READONLY, getROMVersion);
    // Declared read-write, but the setter refuses every value; the same holds for .2.10.0.
    add.scalar(".2.9.0", SNMP_STRING, SNMP_READWRITE, getSerialNumber, setSerialNumber);
    add.scalar(".2.10.0", SNMP_STRING, SNMP_READWRITE, getAssetNumber, setAssetNumber);
    add.scalar(".2.11.0", SNMP_STRING, SNMP_READWRITE, getPhone, setPhone);
    // A column is given by the OID of its first row: .3.1.1.5.1 is the URL of Component1 and
    // .3.1.1.5.2 that of Component2.
    add.column(".3.1.1.1.1", rows, SNMP_INTEGER, SNMP_READONLY, getIndex);
    add.column(".3.1.1.2.1", rows, SNMP_STRING, SNMP_READONLY, getObjectID);
    add.column(".3.1.1.3.1", rows, SNMP_INTEGER, SNMP_READONLY, getRelationShipType);
    add.column(".3.1.1.4.1", rows, SNMP_STRING, SNMP_READONLY, getUniqueID);
    add.column(".3.1.1.5.1", rows, SNMP_STRING, SNMP_READWRITE, getURL, setURL);
    add.column(".3.1.1.6.1", rows, SNMP_STRING, SNMP_READWRITE, getURLLabel, setURLLabel);
    add.column(".3.1.1.7.1", rows, SNMP_STRING, SNMP_READWRITE, getIPAddress, setIPAddress);
    add.scalar(".4.1.0", SNMP_STRING, SNMP_READONLY, getClusterName);
    return true;
}

// Here i counts from 1, as in the file. A size of 0 or less leaves the buffer untouched, and a
// short buffer gets a cut but terminated name.
void getComponentSection(char* buffer, int size, int i)
{
    if (size <= 0)
        return;
    memset(buffer, 0, static_cast<size_t>(size));
    snprintf(buffer, static_cast<size_t>(size), "Component%d", i);
}

int entityInfoCount(int, const SnmpOid&)
{
    // A missing file or key counts as 0, and a negative count is treated as 0 too, so the table is
    // then empty.
    int n = GetPrivateProfileInt(TOTAL_SECTION, "Components", 0, componentFilePath().c_str());
    return n < 0 ? 0 : n;
}

bool getDefaultURL(int, SnmpValue* value, const SnmpOid&)
{
    return answerFileText(value, "URL", "url");
}

bool setDefaultURL(int, const SnmpValue& value, const SnmpOid&)
{
    return storeFileText(value, "URL", "url");
}

bool getManagementServerURL(int, SnmpValue* value, const SnmpOid&)
{
    return answerFileText(value, "URL", "url");
}

bool setManagementServerURL(int, const SnmpValue& value, const SnmpOid&)
{
    return storeFileText(value, "URL", "url");
}

bool getID(int, SnmpValue* value, const SnmpOid&)
{
    return answerSerialNumber(value);
}

// Answers a constant; no state of the server is consulted.
bool getHealth(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(1);
}

bool getManufacturer(int, SnmpValue* value, const SnmpOid&)
{
    return answerText(value, "Quenmark Co");
}

bool getProduct(int, SnmpValue* value, const SnmpOid&)
{
    return answerText(value, "");
}

bool getVersion(int, SnmpValue* value, const SnmpOid&)
{
    return answerText(value, "A.02.00");
}

bool getHWVersion(int, SnmpValue* value, const SnmpOid&)
{
    return answerText(value, "");
}

bool getROMVersion(int, SnmpValue* value, const SnmpOid&)
{
    return answerText(value, "");
}

bool getSerialNumber(int, SnmpValue* value, const SnmpOid&)
{
    return answerSerialNumber(value);
}

bool setSerialNumber(int, const SnmpValue&, const SnmpOid&)
{
    return refuseStore();
}

bool getAssetNumber(int, SnmpValue* value, const SnmpOid&)
{
    return answerText(value, "");
}

bool setAssetNumber(int, const SnmpValue&, const SnmpOid&)
{
    return refuseStore();
}

bool getPhone(int, SnmpValue* value, const SnmpOid&)
{
    return answerFileText(value, "Phone", "phone");
}

bool setPhone(int, const SnmpValue& value, const SnmpOid&)
{
    return storeFileText(value, "Phone", "phone");
}

bool getIndex(int index, SnmpValue* value, const SnmpOid&)
{
    // Equals both the number in the row's section name and the last part of its OID.
    return value->setValue(index + 1);
}

bool getObjectID(int index, SnmpValue* value, const SnmpOid&)
{
    return answerComponentText(index, value, "SysObjID");
}

bool getRelationShipType(int index, SnmpValue* value, const SnmpOid&)
{
    char section[256];
    getComponentSection(section, sizeof section, index + 1);
    // A component without the key answers 0 rather than an error.
    return value->setValue(GetPrivateProfileInt(section, "RelationshipType", 0, componentFilePath().c_str()));
}

bool getUniqueID(int index, SnmpValue* value, const SnmpOid&)
{
    return answerComponentText(index, value, "UniqueID");
}

bool getURL(int index, SnmpValue* value, const SnmpOid&)
{
    return answerComponentText(index, value, "URL");
}

bool setURL(int index, const SnmpValue& value, const SnmpOid&)
{
    return storeComponentText(index, value, "URL");
}

bool getURLLabel(int index, SnmpValue* value, const SnmpOid&)
{
    return answerComponentText(index, value, "LabelLink");
}

bool setURLLabel(int index, const SnmpValue& value, const SnmpOid&)
{
    return storeComponentText(index, value, "LabelLink");
}

bool getIPAddress(int index, SnmpValue* value, const SnmpOid&)
{
    return answerComponentText(index, value, "IPAddress");
}

bool setIPAddress(int index, const SnmpValue& value, const SnmpOid&)
{
    return storeComponentText(index, value, "IPAddress");
}

bool getClusterName(int, SnmpValue* value, const SnmpOid&)
{
    return answerText(value, "");
}
