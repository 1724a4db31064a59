// The subtree each pass agent answers, by program name. This one table feeds
// the agents' own object registration and, read by cmake/subtrees.cmake, the
// pass lines of the installed snmpd snippet and the generated MIB modules, so
// the three cannot disagree. A line has the form
//   #define QX_SUBTREE_<PROGRAM> "<subtree>"   // <what snmpd's pass line serves>
// and a new agent adds its line here. An agent that answers several
// subtrees has one line for each, named QX_SUBTREE_<PROGRAM>_<PART>. Pass
// lines of subtrees under MIB-II (.1.3.6.1.2.1), which snmpd answers
// itself, are given the priority that puts them before snmpd's own.
#ifndef QX_SUBTREES_H
#define QX_SUBTREES_H

// The suite's own enterprise subtree, parent of every agent's subtree.
#define QX_SUBTREE_ROOT ".1.3.6.1.4.1.47319.2.23"

#define QX_SUBTREE_QXSYSAGT ".1.3.6.1.4.1.47319.2.23.7"    // system information
#define QX_SUBTREE_QXPCIAGT ".1.3.6.1.4.1.47319.2.23.10"   // PCI devices
#define QX_SUBTREE_QXTRCAGT ".1.3.6.1.4.1.47319.2.23.13"   // trap destinations
#define QX_SUBTREE_QXVCPAGT ".1.3.6.1.4.1.47319.2.23.15"   // storage capacity
#define QX_SUBTREE_QXNICAGT ".1.3.6.1.4.1.47319.2.23.18"   // network adapters
#define QX_SUBTREE_QXEVTAGT ".1.3.6.1.4.1.47319.2.23.19"   // hardware event log
#define QX_SUBTREE_QXDMMAGT ".1.3.6.1.4.1.47319.2.23.21"   // memory modules
#define QX_SUBTREE_QXSWVAGT ".1.3.6.1.4.1.47319.2.23.24"   // software versions
#define QX_SUBTREE_QXASRAGT ".1.3.6.1.4.1.47319.2.23.25"   // automatic restart
#define QX_SUBTREE_QXCAGAGT ".1.3.6.1.4.1.47319.2.23.28"   // drive cages
#define QX_SUBTREE_QXSELAGT ".1.3.6.1.4.1.47319.2.23.29"   // SEL parse log
#define QX_SUBTREE_QXTATAGT ".1.3.6.1.4.1.47319.2.23.32"   // SCSI adapters and disks

// Subtrees outside the suite's own, in the numbering managers expect.
#define QX_SUBTREE_QXENTAGT ".1.3.6.1.4.1.47319.2.36.1.1"   // the server as a managed entity, registered components
#define QX_SUBTREE_QXPRFAGT ".1.3.6.1.4.1.944"              // memory and processor performance
// MIB-II system group objects and interface columns that qxcptagt answers.
#define QX_SUBTREE_QXCPTAGT_SYSOBJECTID ".1.3.6.1.2.1.1.2"              // MIB-II sysObjectID
#define QX_SUBTREE_QXCPTAGT_SYSCONTACT ".1.3.6.1.2.1.1.4"               // MIB-II sysContact
#define QX_SUBTREE_QXCPTAGT_SYSNAME ".1.3.6.1.2.1.1.5"                  // MIB-II sysName (the host name)
#define QX_SUBTREE_QXCPTAGT_SYSLOCATION ".1.3.6.1.2.1.1.6"              // MIB-II sysLocation
#define QX_SUBTREE_QXCPTAGT_SYSSERVICES ".1.3.6.1.2.1.1.7"              // MIB-II sysServices
#define QX_SUBTREE_QXCPTAGT_IFINNUCASTPKTS ".1.3.6.1.2.1.2.2.1.12"      // MIB-II ifInNUcastPkts
#define QX_SUBTREE_QXCPTAGT_IFINDISCARDS ".1.3.6.1.2.1.2.2.1.13"        // MIB-II ifInDiscards
#define QX_SUBTREE_QXCPTAGT_IFINUNKNOWNPROTOS ".1.3.6.1.2.1.2.2.1.15"   // MIB-II ifInUnknownProtos
#define QX_SUBTREE_QXCPTAGT_IFOUTNUCASTPKTS ".1.3.6.1.2.1.2.2.1.18"     // MIB-II ifOutNUcastPkts

#endif
