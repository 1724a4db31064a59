// Fuzz target of the identifiers and typed values of the pass protocol, as
// snmpd hands them to an agent. Input: lines "OID", "TYPE", "VALUE".
#include "fuzzroot.h"
#include "log.h"
#include "oid.h"
#include "value.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzroot::make({});
    setLogSink(fuzzroot::quietSink);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t from = 0;
    std::string oidText = fuzzroot::line(input, &from);
    std::string typeWord = fuzzroot::line(input, &from);
    std::string valueText = input.substr(from);

    SnmpOid oid;
    if (oid.parse(oidText.c_str())) {
        std::string text = oid.asString();
        if (text.size() > 254)
            abort();
        for (int n = 0; n <= oid.idSize(); ++n)
            oid.asString(n);
        SnmpOid other(text.c_str());
        oid.compare(other);
        other.samePrefix(oid, oid.idSize());
    }

    SnmpValue value(SNMP_READWRITE);
    if (value.parseType(typeWord.c_str())) {
        value.parseValue(valueText.c_str());
        value.asString();
        value.asInteger();
        value.typeAsString();
        if (value.getType() == SNMP_OBJID || value.getType() == SNMP_STRING || value.getType() == SNMP_OCTET_STRING) {
            const unsigned char* bytes = value.getBytes();
            unsigned length = value.getLength();
            // Every byte of the value can be read.
            unsigned sum = 0;
            for (unsigned i = 0; i < length; ++i)
                sum += bytes[i];
            (void)sum;
        }
        SnmpValue copy = value;
        copy.asString();
    }
    return 0;
}
