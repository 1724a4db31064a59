// The trap receiver's mapping: an SNMPv1 trap, looked up by its key in
// /usr/qxserver/etc/qxlersvc.ini, becomes one event record and its
// additional text. Also the check of who may send traps at all.
#ifndef QX_LERSVC_TRAPMAP_H
#define QX_LERSVC_TRAPMAP_H

#include "qxevtapi.h"
#include "trapvar.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <string>

// The record being built for one trap; cleared for every trap.
#pragma pack(push, 1)
struct _TData {
    Sel SELdata;               // record id and time stamp stay 0
    char additionalInfo[80];   // at most 79 characters
};
#pragma pack(pop)
static_assert(sizeof(_TData) == 96, "the record being built is 96 bytes");

// One item of a packed event data byte.
struct _vbInfo {
    int vbno;       // variable reference N
    int noOfBits;   // width, 1..8 (8 when not given)
};

// The mapping file.
std::string LersvcIniPath();

// Buffer of the event data and additional text settings (79 characters).
const int LERSVC_VALUE_MAX = 80;
// Longest variable name SnmpGetVb renders.
const int LERSVC_NAME_MAX = 128;
// Items of one packed event data byte.
const int LERSVC_MAX_PACKED_ITEMS = 16;

// Section and keys of the receiver's own settings in the mapping file.
// No trap key can name this section: trap keys are dotted numbers.
extern const char LERSVC_SETTINGS_SECTION[];   // "qxlersvc"
extern const char LERSVC_COMMUNITIES_KEY[];    // "Communities", default "public"
extern const char LERSVC_HOSTS_KEY[];          // "Hosts", default: any host

// Variables of a trap: GetVar is 1-based (N below 1 gives the first, past
// the end gives null).
int SnmpCountVbl(const netsnmp_pdu* pdu);
const netsnmp_variable_list* GetVar(const netsnmp_pdu* pdu, int n);

// The N-th variable's name (dotted, no leading dot, cut to nameSize - 1 and
// at most 127 characters) and value text (cut to valueSize - 1). Either
// buffer may be null. False, logged, for a type without a text.
bool SnmpGetVb(const netsnmp_pdu* pdu, int n, char* name, int nameSize, char* value, int valueSize);
// The whole value text of one variable, uncut; false for a type without a
// text (logged).
bool VariableText(const netsnmp_variable_list* var, std::string& text);

// The trap identifier (the last variable's name) and type (the second
// variable's value after its last "."). False when the trap has no such
// part or it is malformed.
bool GetVbTrapOid(const netsnmp_pdu* pdu, CObjId& trapId);
bool GetVbTrapType(const netsnmp_pdu* pdu, unsigned long* trapType);
// Identifiers below the suite's enterprise, and 1.3.6.1.4.1.32.1.0, become
// the enterprise itself.
void ConvertVZATrapId(CObjId& trapId);
// The section name of a trap, or false (logged) when it has none.
bool BuildTrapKey(const netsnmp_pdu* pdu, std::string& key);

// One key each: 0 when the field was set, 1 on failure.
int GetSELRecordType(_TData* rec, const char* key, const char* file);
int GetSELVersion(_TData* rec, const char* key, const char* file);
int GetSELGeneratorId(_TData* rec, const char* key, const char* file);
int GetSELGeneratorLun(_TData* rec, const char* key, const char* file);
int GetSELSensorType(_TData* rec, const char* key, const char* file);
int GetSELSensorNumber(_TData* rec, const char* key, const char* file);
int GetSELEventTrigger(_TData* rec, const char* key, const char* file);
int GetSELEventData1(_TData* rec, const char* key, const char* file);
int GetSELEventData2(_TData* rec, const netsnmp_pdu* pdu, const char* key, const char* file);
int GetSELEventData3(_TData* rec, const netsnmp_pdu* pdu, const char* key, const char* file);
// The packed list text (blanks removed) into *byte: 0, or 1 on failure.
int ParseSELEventData(const netsnmp_pdu* pdu, const char* list, unsigned char* byte);
// One packed item: 0, or 1 when it is not "v" N [":" width] with width 1..8.
int GetVarbindInfo(const char* item, _vbInfo* info);
// The additional text: 1 when the key is missing, 2 when a variable's text
// cannot go into the record (CR, LF or NUL), 0 otherwise.
int GetSELAddInfo(_TData* rec, const netsnmp_pdu* pdu, const char* key, const char* file);
// Appends variable n's text to out (at most outSize - 1 characters in
// all); false when the variable is missing.
bool extractVbStr(const netsnmp_pdu* pdu, int n, char* out, int outSize, bool* refused);

// The mapping of one trap into *rec: true when the trap was accepted.
bool ProcessTrap(_TData* rec, const netsnmp_pdu* pdu, void* data);

// May this trap be taken at all? Its community must be one of the
// "Communities" list and, when "Hosts" lists any, its sender one of them.
// A refusal is logged with the sender.
bool TrapSenderAllowed(const netsnmp_pdu* pdu, const char* file);
// "ADDRESS:PORT" of the sender of a received PDU, "unknown" when it has none.
std::string TrapSenderText(const netsnmp_pdu* pdu);

#endif
