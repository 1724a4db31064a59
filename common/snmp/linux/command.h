// The pass command word of a request.
#ifndef QX_COMMAND_H
#define QX_COMMAND_H

enum SNMP_COMMAND { SNMP_CMD_UNDEF = 0, SNMP_GET = 1, SNMP_GETNEXT = 2, SNMP_SET = 3 };

class SnmpCommand {
public:
    SnmpCommand() : cmd(SNMP_CMD_UNDEF) {}
    // "-g", "-n" or "-s", without regard to case; false leaves cmd unchanged.
    bool parse(const char* word);
    SNMP_COMMAND asEnum() const { return cmd; }

private:
    SNMP_COMMAND cmd;
};

inline bool operator==(const SnmpCommand& c, SNMP_COMMAND v)
{
    return c.asEnum() == v;
}
inline bool operator!=(const SnmpCommand& c, SNMP_COMMAND v)
{
    return c.asEnum() != v;
}

#endif
