// The subtree each pass agent answers, by program name. This one table feeds
// the agents' own object registration and, read by cmake/install.cmake, the
// pass lines of the installed snmpd snippet and the generated MIB modules, so
// the three cannot disagree. A line has the form
//   #define QX_SUBTREE_<PROGRAM> "<subtree>"   // <what snmpd's pass line serves>
// and a new agent adds its line here.
#ifndef QX_SUBTREES_H
#define QX_SUBTREES_H

// The suite's own enterprise subtree, parent of every agent's subtree.
#define QX_SUBTREE_ROOT ".1.3.6.1.4.1.47319.2.23"

#define QX_SUBTREE_QXTRCAGT ".1.3.6.1.4.1.47319.2.23.13"   // trap destinations
#define QX_SUBTREE_QXVCPAGT ".1.3.6.1.4.1.47319.2.23.15"   // storage capacity
#define QX_SUBTREE_QXNICAGT ".1.3.6.1.4.1.47319.2.23.18"   // network adapters
#define QX_SUBTREE_QXEVTAGT ".1.3.6.1.4.1.47319.2.23.19"   // hardware event log
#define QX_SUBTREE_QXCAGAGT ".1.3.6.1.4.1.47319.2.23.28"   // drive cages
#define QX_SUBTREE_QXSELAGT ".1.3.6.1.4.1.47319.2.23.29"   // SEL parse log
#define QX_SUBTREE_QXSYSAGT ".1.3.6.1.4.1.47319.2.23.7"   // system information
#define QX_SUBTREE_QXPCIAGT ".1.3.6.1.4.1.47319.2.23.10"   // PCI devices
#define QX_SUBTREE_QXDMMAGT ".1.3.6.1.4.1.47319.2.23.21"   // memory modules

#endif
