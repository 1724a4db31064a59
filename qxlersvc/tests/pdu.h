// Trap PDUs built in-process with the net-snmp library, as the receiver
// gets them from snmp_read.
#ifndef QX_LERSVC_TEST_PDU_H
#define QX_LERSVC_TEST_PDU_H

#include "trapmap.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <arpa/inet.h>

namespace lertest {

// Turns dotted text into numbers and skips empty parts, so ".1.3" and "1.3" both give {1, 3}.
// Empty text gives an empty vector.
inline std::vector<oid> arcs(const std::string& text)
{
    std::vector<oid> out;
    size_t from = 0;
    while (from < text.size()) {
        size_t dot = text.find('.', from);
        if (dot == std::string::npos)
            dot = text.size();
        if (dot > from)
            out.push_back(strtoul(text.substr(from, dot - from).c_str(), nullptr, 10));
        from = dot + 1;
    }
    return out;
}

// Owns one PDU from construction to destruction. snmp_free_pdu also frees the community and the
// transport data, so the setters must allocate both with malloc or calloc.
class Pdu {
public:
    explicit Pdu(int command = SNMP_MSG_TRAP, const char* community = "public")
    {
        pdu = snmp_pdu_create(command);
        pdu->version = SNMP_VERSION_1;
        setCommunity(community);
    }
    ~Pdu() { snmp_free_pdu(pdu); }
    // A copy would share the pointer, and the PDU would be freed twice.
    Pdu(const Pdu&) = delete;
    Pdu& operator=(const Pdu&) = delete;

    void setCommunity(const char* community)
    {
        free(pdu->community);
        // The length leaves out the terminating zero, which is copied all the same.
        pdu->community_len = strlen(community);
        pdu->community = static_cast<u_char*>(malloc(pdu->community_len + 1));
        memcpy(pdu->community, community, pdu->community_len + 1);
    }
    // The sender the transport would have recorded.
    void setSender(const char* address, unsigned short port)
    {
        free(pdu->transport_data);
        netsnmp_indexed_addr_pair* pair =
            static_cast<netsnmp_indexed_addr_pair*>(calloc(1, sizeof(netsnmp_indexed_addr_pair)));
        pair->remote_addr.sin.sin_family = AF_INET;
        // Ports are stored in network byte order, as a socket would deliver them.
        pair->remote_addr.sin.sin_port = htons(port);
        inet_pton(AF_INET, address, &pair->remote_addr.sin.sin_addr);
        pdu->transport_data = pair;
        pdu->transport_data_length = sizeof *pair;
    }
    // The library copies name and value, so locals and temporaries may be passed. Each call
    // appends: the order of the chained calls gives the variables their positions, counted from 1
    // in the mapping.
    Pdu& raw(const std::string& name, u_char type, const void* value, size_t len)
    {
        std::vector<oid> n = arcs(name);
        snmp_pdu_add_variable(pdu, n.data(), n.size(), type, value, len);
        return *this;
    }
    Pdu& integer(const std::string& name, long v) { return raw(name, ASN_INTEGER, &v, sizeof v); }
    Pdu& gauge(const std::string& name, unsigned long v) { return raw(name, ASN_GAUGE, &v, sizeof v); }
    Pdu& str(const std::string& name, const std::string& v) { return raw(name, ASN_OCTET_STR, v.data(), v.size()); }
    Pdu& objid(const std::string& name, const std::string& v)
    {
        std::vector<oid> a = arcs(v);
        // Value lengths are in bytes, so the arc count is multiplied by the size of oid.
        return raw(name, ASN_OBJECT_ID, a.data(), a.size() * sizeof(oid));
    }
    Pdu& ip(const std::string& name, const char* v)
    {
        struct in_addr a;
        inet_pton(AF_INET, v, &a);
        return raw(name, ASN_IPADDRESS, &a, 4);
    }
    Pdu& counter64(const std::string& name, unsigned long high, unsigned long low)
    {
        struct counter64 c = {high, low};
        return raw(name, ASN_COUNTER64, &c, sizeof c);
    }
    Pdu& null(const std::string& name) { return raw(name, ASN_NULL, nullptr, 0); }

    // The PDU stays owned by this object: a caller must not free it or keep it longer.
    netsnmp_pdu* get() const { return pdu; }

private:
    netsnmp_pdu* pdu;
};

}   // namespace lertest

#endif
