// The NIC threshold traps as they go on the wire: sent by qxnictrapd and
// described by the generated trap module, so both take them from here.
#ifndef QX_NICTRAPS_H
#define QX_NICTRAPS_H

// The enterprise of every NIC trap, also the name of both of its variables.
#define NIC_TRAP_ENTERPRISE ".1.3.6.1.4.1.47319.2.23"

// The specific numbers (generic 6, enterprise-specific).
enum { nicRxErrorTrap = 16385, nicTxErrorTrap = 16386, nicUtilizationTrap = 16397 };

#endif
