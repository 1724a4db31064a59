#include "dmmagt.h"

#include "agentidentity.h"

#include "log.h"
#include "objects.h"
#include "qxsysapi.h"
#include "registry.h"
#include "subtrees.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char MIB[] = QX_SUBTREE_QXDMMAGT;
const char VERSION_KEY[] = "SOFTWARE\\Quenmark\\Porlavix=Version";

// SMBIOS memory module structures, whose socket designation is string 4.
const unsigned char kMemoryModuleType = 6;
// In the SMBIOS layout this is the first byte after the four-byte structure header; it holds the
// number of the socket designation string.
const unsigned char kSocketDesignationOffset = 4;
const int kSocketDesignationSize = 128;

int AgentCount(int, const SnmpOid&)
{
    return 1;
}
int DIMMCount(int, const SnmpOid&)
{
    return SYSAPI_GetMemoryDeviceIndexTotal();
}

int sizeOf(int row)
{
    return SYSAPI_GetMemoryDeviceSize(row + 1);
}

bool getDIMMMibRevisionMajor(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(1);
}
bool getDIMMMibRevisionMinor(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(0);
}
bool getDIMMAgentIndex(int row, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(row);
}
bool getDIMMAgentName(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue("QX DIMM SNMP Agent", 0);
}
bool getDIMMAgentVersion(int, SnmpValue* value, const SnmpOid&)
{
    return setRegistryText(value, VERSION_KEY, 64);
}
bool getDIMMAgentDate(int, SnmpValue* value, const SnmpOid&)
{
    return setProgramDate(value, argv0);
}

bool getDIMMSlotIndex(int row, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(row);
}
bool getDIMMSize(int row, SnmpValue* value, const SnmpOid&)
{
    long long kib = static_cast<long long>(sizeOf(row)) * 1024;
    return value->setValue(kib > INT32_MAX ? INT32_MAX : static_cast<int>(kib));
}
bool getDIMMType(int row, SnmpValue* value, const SnmpOid&)
{
    if (sizeOf(row) == 0)
        return value->setValue(0);
    int type = SYSAPI_GetMemoryDeviceType(row + 1);
    if (type == MemoryType_DRAM || type == MemoryType_EDRAM)
        return value->setValue(2);
    return value->setValue(type == MemoryType_SRAM ? 1 : 0);
}
bool getDIMMSpeed(int row, SnmpValue* value, const SnmpOid&)
{
    if (sizeOf(row) == 0)
        return value->setValue(0);
    return value->setValue(SYSAPI_GetMemoryDeviceSpeed(row + 1));
}
bool getDIMMManufacturer(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue("Not Avaiable", 0);
}
bool getDIMMManufacturerPartNumber(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue("", 0);
}
bool getDIMMManufacturerDateCode(int, SnmpValue* value, const SnmpOid&)
{
    const unsigned char code[2] = {0, 0};
    return value->setValue(code, sizeof code);
}
bool getDIMMDramType(int row, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(sizeOf(row) != 0 ? 4 : 0);
}
bool getDIMMSocketDesignation(int row, SnmpValue* value, const SnmpOid&)
{
    unsigned char text[kSocketDesignationSize];
    memset(text, 0, sizeof text);
    G_DmiBios.GetDMIString(kMemoryModuleType, static_cast<unsigned char>(row + 1), kSocketDesignationOffset, text,
                           sizeof text);
    // Whatever the library wrote, the text ends inside the buffer.
    text[sizeof text - 1] = 0;
    return value->setValue(reinterpret_cast<const char*>(text), 0);
}
bool getDIMMQXSlotIndex(int row, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(row);
}
bool getDIMMQXProductNumber(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue("NONE", 4);
}
bool getDIMMQXSerialNumber(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(0);
}

}   // namespace

// Only registers functions; no getter runs here, so loading succeeds even on a machine without
// DMI. The request is ignored and the table is the same for all requests.
bool loadObjects(const AgentRequest&)
{
    const SNMP_ACCESS RO = SNMP_READONLY;
    const SNMP_TYPE I = SNMP_INTEGER;
    SnmpRegistrar add(objects, MIB);
    add.revision(getDIMMMibRevisionMajor, getDIMMMibRevisionMinor);
    add.agentTable({{AgentCount, 1, 0}, getDIMMAgentIndex, getDIMMAgentName, getDIMMAgentVersion, getDIMMAgentDate});
    // All DIMM columns share this row source, so they have the same number of rows. The last arc
    // of a column's identifier is its first row: .3.1.1.2.0 is the size of row 0 and .3.1.1.2.1
    // that of row 1.
    const SnmpRows dimms{DIMMCount, 1, 0};
    add.column(".3.1.1.1.0", dimms, I, RO, getDIMMSlotIndex);
    add.column(".3.1.1.2.0", dimms, I, RO, getDIMMSize);
    add.column(".3.1.1.3.0", dimms, I, RO, getDIMMType);
    add.column(".3.1.1.4.0", dimms, I, RO, getDIMMSpeed);
    add.column(".3.1.1.5.0", dimms, SNMP_STRING, RO, getDIMMManufacturer);
    add.column(".3.1.1.6.0", dimms, SNMP_STRING, RO, getDIMMManufacturerPartNumber);
    add.column(".3.1.1.7.0", dimms, SNMP_OCTET_STRING, RO, getDIMMManufacturerDateCode);
    add.column(".3.1.1.8.0", dimms, I, RO, getDIMMDramType);
    add.column(".3.1.1.9.0", dimms, SNMP_STRING, RO, getDIMMSocketDesignation);
    add.column(".3.1.2.1.0", dimms, I, RO, getDIMMQXSlotIndex);
    add.column(".3.1.2.2.0", dimms, SNMP_OCTET_STRING, RO, getDIMMQXProductNumber);
    add.column(".3.1.2.3.0", dimms, I, RO, getDIMMQXSerialNumber);
    return true;
}

// Must be called from inside a catch handler: it throws the current exception again to find its
// type, and without a current exception "throw" would end the program.
int dmmagtCatch()
{
    try {
        throw;
    } catch (const SYSAPI_DmiBiosNotFound&) {
        log(LOG_WARNING, "DMI Bios 2.0 not present.\n");
        return 0;
    } catch (const SYSAPI_IndexOutOfRange&) {
        log(LOG_WARNING, "Index out of range.\n");
        return 0;
    } catch (...) {
        // A negative result tells the runtime that the exception was not handled here.
        return -1;
    }
}
