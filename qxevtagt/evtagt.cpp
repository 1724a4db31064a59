#include "evtagt.h"

#include "agent.h"
#include "evtclient.h"
#include "log.h"
#include "qxevtapi.h"
#include "subtrees.h"

#include <cstring>
#include <string>

namespace {

const char MIB[] = QX_SUBTREE_QXEVTAGT;

// The number of records, read once per run: the count function is asked
// many times for one request.
bool countKnown = false;
// Valid only while countKnown is true.
int countValue = 0;

typedef bool (CEventLogClient::*TextCall)(int, char*, int*);

// A text column: the reply up to its NUL, or all of it when the reply
// carries none.
bool textColumn(TextCall call, int index, SnmpValue* value)
{
    char buffer[CEventLogClient::TEXT_SIZE];
    int length = sizeof buffer;
    // The length is checked again after the call because strnlen() below relies on it to stay
    // inside buffer.
    if (!(g_oClient.*call)(index, buffer, &length) || length <= 0 || length > static_cast<int>(sizeof buffer))
        return false;
    size_t text = strnlen(buffer, static_cast<size_t>(length));
    if (text == 0)
        return value->setValue("", 0);
    return value->setValue(buffer, static_cast<unsigned>(text));
}

}   // namespace

bool loadObjects(const AgentRequest&)
{
    const SNMP_ACCESS RO = SNMP_READONLY;
    // The entry table's columns carry the placeholder 0 with base 1.
    const SnmpRows entries = {entryCount, 1, 1};
    SnmpRegistrar add(objects, MIB);
    add.revision(getRevMajor, getRevMinor);
    add.scalar(".4.1.0", SNMP_INTEGER, RO, getEccPresent);
    add.scalar(".4.2.0", SNMP_INTEGER, RO, getPostPresent);
    add.scalar(".4.3.0", SNMP_INTEGER, RO, getTempVoltagePresent);
    add.scalar(".4.4.0", SNMP_INTEGER, RO, getAsrPresent);
    add.scalar(".4.5.0", SNMP_INTEGER, RO, getNmiPresent);
    add.scalar(".5.1.0", SNMP_INTEGER, RO, getPercentFull);
    // Binary bytes: answered as hex so that none of them can end the answer line.
    add.scalar(".5.2.0", SNMP_OCTET_STRING, RO, getLastErasedDate);
    add.scalar(".5.3.0", SNMP_COUNTER, RO, getErasures);
    add.scalar(".5.4.0", SNMP_INTEGER, SNMP_READWRITE, getEraseLog, setEraseLog);
    add.column(".5.5.1.1.0", entries, SNMP_INTEGER, RO, getEntryIndex);
    add.column(".5.5.1.2.0", entries, SNMP_OCTET_STRING, RO, getEntryDate);
    add.column(".5.5.1.3.0", entries, SNMP_STRING, RO, getEntryDescr);
    add.column(".5.5.1.4.0", entries, SNMP_STRING, RO, getEntryTrapId);
    const SNMP_GET_FUNC varbinds[] = {getEntryVB1, getEntryVB2, getEntryVB3, getEntryVB4,
                                      getEntryVB5, getEntryVB6, getEntryVB7, getEntryVB8};
    // i = 0 gives .5.5.1.5.0 with varbind 1 and i = 7 gives .5.5.1.12.0 with varbind 8, so the
    // order of the array matters.
    for (int i = 0; i < 8; ++i)
        add.column((".5.5.1." + std::to_string(5 + i) + ".0").c_str(), entries, SNMP_STRING, RO, varbinds[i]);
    add.scalar(".5.6.0", SNMP_INTEGER, RO, getNumberOfEvents);
    return true;
}

void resetEventLogAgent()
{
    countKnown = false;
    countValue = 0;
}

// Truncates: 1 record and 2 free slots give 33. The 64-bit arithmetic keeps the sum and records *
// 100 from overflowing an int, and the check on total rules out a division by zero.
int percentFull(int records, int freeSlots)
{
    long long total = static_cast<long long>(records) + freeSlots;
    if (records <= 0 || total <= 0)
        return 0;
    return static_cast<int>(static_cast<long long>(records) * 100 / total);
}

int entryCount(int, const SnmpOid&)
{
    if (!countKnown) {
        int count = 0;
        // A failed or negative count becomes 0 and is remembered like a good one, so the table is
        // empty until resetEventLogAgent().
        countValue = QXEL_GetNumberOfEvents(&count) == 0 && count > 0 ? count : 0;
        countKnown = true;
    }
    return countValue;
}

bool getRevMajor(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(2);
}
bool getRevMinor(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(0);
}
bool getEccPresent(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(1);
}
bool getPostPresent(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(1);
}
bool getTempVoltagePresent(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(1);
}
bool getAsrPresent(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(1);
}
bool getNmiPresent(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(1);
}

bool getPercentFull(int, SnmpValue* value, const SnmpOid&)
{
    int records = 0, freeSlots = 0;
    // Asks the library afresh instead of using the remembered count; if either call fails there is
    // no value, rather than a percentage from half the data.
    if (QXEL_GetNumberOfEvents(&records) != 0 || QXEL_GetFreeSpace(&freeSlots) != 0)
        return false;
    return value->setValue(percentFull(records, freeSlots));
}

bool getLastErasedDate(int, SnmpValue* value, const SnmpOid&)
{
    unsigned char when[4];
    if (QXEL_GetEraseTime(when) != 0)
        return false;
    // The length is passed because the four bytes may include zeros.
    return value->setValue(when, sizeof when);
}

bool getErasures(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(0);
}
bool getEraseLog(int, SnmpValue* value, const SnmpOid&)
{
    return value->setValue(0);
}

bool setEraseLog(int, const SnmpValue& value, const SnmpOid&)
{
    if (value.asInteger() != ERASE_LOG_GUARD) {
        log(LOG_WARNING, "Erase of the event log refused: %d is not the guard value\n", value.asInteger());
        // Reports the reason before returning false; the failed clear further down sets no error
        // of its own.
        snmpSetError(SNMP_ERR_WRONG_VALUE);
        return false;
    }
    int rc = QXEL_ClearEventLog();
    if (rc != 0) {
        log(LOG_WARNING, "Erase of the event log failed (%d)\n", rc);
        return false;   // commit-failed
    }
    // The remembered count describes the erased log; kept, it would let this run go on listing
    // rows that no longer exist.
    resetEventLogAgent();
    return true;
}

bool getEntryIndex(int index, SnmpValue* value, const SnmpOid&)
{
    // This column never asks the collector, so it has to check the row itself: with 3 records,
    // rows 0 to 2 answer 1 to 3.
    if (index < 0 || index >= entryCount(1, SnmpOid()))
        return false;
    return value->setValue(index + 1);
}

bool getEntryDate(int index, SnmpValue* value, const SnmpOid&)
{
    char date[CEventLogClient::DATE_SIZE];
    int length = sizeof date;
    // A reply of any length but six bytes is refused, since the value below is set from all six.
    if (!g_oClient.GetDate(index, date, &length) || length != CEventLogClient::DATE_SIZE)
        return false;
    return value->setValue(date, CEventLogClient::DATE_SIZE);
}

bool getEntryDescr(int index, SnmpValue* value, const SnmpOid&)
{
    return textColumn(&CEventLogClient::GetDescription, index, value);
}

bool getEntryTrapId(int index, SnmpValue* value, const SnmpOid&)
{
    return textColumn(&CEventLogClient::GetTrapId, index, value);
}

bool getEntryVB1(int index, SnmpValue* value, const SnmpOid&)
{
    return textColumn(&CEventLogClient::GetVarbind1, index, value);
}
bool getEntryVB2(int index, SnmpValue* value, const SnmpOid&)
{
    return textColumn(&CEventLogClient::GetVarbind2, index, value);
}
bool getEntryVB3(int index, SnmpValue* value, const SnmpOid&)
{
    return textColumn(&CEventLogClient::GetVarbind3, index, value);
}
bool getEntryVB4(int index, SnmpValue* value, const SnmpOid&)
{
    return textColumn(&CEventLogClient::GetVarbind4, index, value);
}
bool getEntryVB5(int index, SnmpValue* value, const SnmpOid&)
{
    return textColumn(&CEventLogClient::GetVarbind5, index, value);
}
bool getEntryVB6(int index, SnmpValue* value, const SnmpOid&)
{
    return textColumn(&CEventLogClient::GetVarbind6, index, value);
}
bool getEntryVB7(int index, SnmpValue* value, const SnmpOid&)
{
    return textColumn(&CEventLogClient::GetVarbind7, index, value);
}
bool getEntryVB8(int index, SnmpValue* value, const SnmpOid&)
{
    return textColumn(&CEventLogClient::GetVarbind8, index, value);
}

bool getNumberOfEvents(int, SnmpValue* value, const SnmpOid&)
{
    int count = 0;
    // Unlike in entryCount(), a failed read here gives no value instead of 0.
    if (QXEL_GetNumberOfEvents(&count) != 0)
        return false;
    return value->setValue(count);
}
