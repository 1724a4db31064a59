/*
 * Answers six read-only scalars: five memory and load figures taken from sysinfo and a major
 * version taken from the registry text. loadObjects ties each object identifier to its getter. A
 * sysinfo getter takes a fresh snapshot through readSysinfo, reduces it to 32 bits and hands it to
 * the SnmpValue, or returns false when the snapshot fails. The one piece of state kept here is the
 * source pointer, which setSysinfoSource replaces.
 */
#include "prfagt.h"

#include "object.h"
#include "registry.h"
#include "strtoken.h"
#include "subtrees.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char MIB[] = QX_SUBTREE_QXPRFAGT;
const char VERSION_KEY[] = "SOFTWARE\\Quenmark\\Porlavix=Version";
const uint64_t kCounterMax = 4294967295u;

SysinfoSource source = nullptr;

bool readSysinfo(struct sysinfo* info)
{
    memset(info, 0, sizeof *info);
    return (source != nullptr ? source(info) : sysinfo(info)) == 0;
}

uint32_t unitOf(const struct sysinfo& info)
{
    // A unit of 0 counts as 1, so the figures are then taken as bytes instead of being multiplied
    // down to 0.
    return info.mem_unit == 0 ? 1 : info.mem_unit;
}

// a - b, or 0 when the kernel's figures do not add up.
uint64_t less(uint64_t a, uint64_t b)
{
    return a > b ? a - b : 0;
}

bool answerCounter(SnmpValue* value, uint32_t n)
{
    // The figure passes through int with its 32 bits unchanged: 4294967295 goes in as -1 and is
    // still read back from a Counter32 object as 4294967295.
    return value->setValue(static_cast<int>(n));
}

}   // namespace

bool loadObjects(const AgentRequest&)
{
    SnmpRegistrar add(objects, MIB);
    add.scalar(".2.1.10.1.0", SNMP_COUNTER, SNMP_READONLY, getMemAvailBytes);
    add.scalar(".2.1.10.5.0", SNMP_COUNTER, SNMP_READONLY, getMemCommitLimit);
    add.scalar(".2.1.10.6.0", SNMP_COUNTER, SNMP_READONLY, getMemCommitedBytes);
    add.scalar(".2.2.4.6.0", SNMP_COUNTER, SNMP_READONLY, getPhysicalRAM);
    add.scalar(".2.2.5.1.0", SNMP_GAUGE, SNMP_READONLY, getProcUtil);
    add.scalar(".2.2.6.1.0", SNMP_INTEGER, SNMP_READONLY, getAgentMajorRevision);
    return true;
}

void setSysinfoSource(SysinfoSource s)
{
    source = s;
}

uint32_t bytesOf(uint64_t units, uint32_t unit)
{
    // The kernel counts in mem_unit bytes; a large server must not read
    // small through the 32-bit modulo.
    if (unit != 0 && units > kCounterMax / unit)
        return static_cast<uint32_t>(kCounterMax);
    // The division above keeps this product within 32 bits. With a unit of 4096 the limit is
    // 1048575 units; one more saturates.
    return static_cast<uint32_t>(units * unit);
}

uint32_t loadPercent(unsigned long load)
{
    uint64_t l = load;
    // Whole part and fraction are scaled apart. For 2.25, stored as 147456, that is 2 * 100 plus
    // 16384 * 100 / 65536 = 25, so 225.
    uint64_t percent = (l >> 16) * 100 + (((l & 0xFFFF) * 100) >> 16);
    return percent > kCounterMax ? static_cast<uint32_t>(kCounterMax) : static_cast<uint32_t>(percent);
}

bool getMemAvailBytes(int, SnmpValue* value, const SnmpOid&)
{
    struct sysinfo info;
    if (!readSysinfo(&info))
        return false;
    return answerCounter(value, bytesOf(info.freeram, unitOf(info)));
}

bool getMemCommitLimit(int, SnmpValue* value, const SnmpOid&)
{
    struct sysinfo info;
    if (!readSysinfo(&info))
        return false;
    return answerCounter(value, bytesOf(uint64_t(info.totalram) + info.totalswap, unitOf(info)));
}

bool getMemCommitedBytes(int, SnmpValue* value, const SnmpOid&)
{
    struct sysinfo info;
    if (!readSysinfo(&info))
        return false;
    // Each sum is widened to 64 bits before adding, so it cannot wrap where unsigned long has 32
    // bits. 768 MiB in total with 600 MiB free gives 168 MiB.
    uint64_t used = less(uint64_t(info.totalram) + info.totalswap, uint64_t(info.freeram) + info.freeswap);
    return answerCounter(value, bytesOf(used, unitOf(info)));
}

bool getPhysicalRAM(int, SnmpValue* value, const SnmpOid&)
{
    struct sysinfo info;
    if (!readSysinfo(&info))
        return false;
    return answerCounter(value, bytesOf(info.totalram, unitOf(info)));
}

bool getProcUtil(int, SnmpValue* value, const SnmpOid&)
{
    struct sysinfo info;
    if (!readSysinfo(&info))
        return false;
    return value->setValue(static_cast<int>(loadPercent(info.loads[0])));
}

bool getAgentMajorRevision(int, SnmpValue* value, const SnmpOid&)
{
    char version[37];
    memset(version, 0, sizeof version);
    if (GetRegData(VERSION_KEY, version, sizeof version) != 0)
        version[0] = '\0';
    StringTokenizer tokens(version, ". \n\r\t\f");
    // No token (no version) throws: the request ends without an answer.
    const std::string& major = tokens.getToken(0);
    return value->setValue(static_cast<int>(strtol(major.c_str(), nullptr, 10)));
}
