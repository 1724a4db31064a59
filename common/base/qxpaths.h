// The fixed paths of the suite and of the programs it starts, as they are
// on a production machine; every one is opened through qxPath (rootpath.h).
#ifndef QX_QXPATHS_H
#define QX_QXPATHS_H

// Trap destinations and the lock of their writers.
constexpr char kTrapDestinationFile[] = "/usr/qxserver/etc/qxtraps.cfg";
constexpr char kTrapDestinationLock[] = "/usr/qxserver/etc/qxtraps.lock";

// Event services.
constexpr char kEventSpecFile[] = "/usr/qxserver/etc/evtspec.cfg";
constexpr char kSelFilterFile[] = "/usr/qxserver/etc/qxselagt.cfg";
constexpr char kSelLogFile[] = "/usr/qxserver/etc/evtlog.dat";
// The SEL parse-log agent's index of the records its filter selects.
constexpr char kSelIndexFile[] = "/var/qxserver/qxselagt.index";
constexpr char kTrapMapFile[] = "/usr/qxserver/etc/qxlersvc.ini";
constexpr char kTrapReceiverDir[] = "/var/qxserver/qxlersvc";
constexpr char kCollectorSocket[] = "/var/qxserver/qxevcsvc.socket";
// The cage service.
constexpr char kCageSocket[] = "/var/qxserver/qxcagsvc.socket";
// The tattoo service, and the slot states the SAF-TE service applied.
constexpr char kTattooSocket[] = "/var/qxserver/qxtatsvc.socket";
constexpr char kSafteSlotFile[] = "/var/qxserver/qxsftsvc.slots";

// Software version inventory: the lists of what to report, the agent's
// cache, the collector's BIOS and firmware file, the revision history
// service's polling configuration, log and baseline, and the one lock of
// every writer of those files.
constexpr char kSwaConfigFile[] = "/usr/qxserver/etc/qxswa.cfg";
constexpr char kSwvCacheFile[] = "/usr/qxserver/etc/qxswvagt.cache";
constexpr char kSwaBiosFile[] = "/usr/qxserver/etc/qxswabios.dat";
constexpr char kSwaPollingFile[] = "/usr/qxserver/etc/qxswarh.cfg";
constexpr char kSwaHistoryFile[] = "/usr/qxserver/etc/qxswarh.log";
constexpr char kSwaBaselineFile[] = "/usr/qxserver/etc/qxswarb.dat";
constexpr char kSwaLockFile[] = "/var/qxserver/swafile.lck";
constexpr char kSwvModuleCache[] = "/var/qxserver/qxswv.modules";
constexpr char kSnmpdConfigFile[] = "/etc/snmp/snmpd.conf";
// Where the suite installs its pass lines; snmpd reads it through includeDir.
constexpr char kSnmpdConfigDir[] = "/etc/snmp/snmpd.conf.d";
constexpr char kKernelReleaseFile[] = "/proc/sys/kernel/osrelease";
constexpr char kProcModulesFile[] = "/proc/modules";
constexpr char kModulesDir[] = "/lib/modules/";
constexpr char kSuiteBinDir[] = "/usr/qxserver/bin/";

// NIC parameters and the NIC trap daemon.
constexpr char kNicConfigFile[] = "/usr/qxserver/etc/vznicagt.cfg";
constexpr char kNicConfigLock[] = "/usr/qxserver/etc/vznicagt.cfg.lock";
constexpr char kNicTrapdLock[] = "/var/qxserver/qxnictrapd.lock";
constexpr char kNicShmKeyFile[] = "/etc/rc.d/init.d/qxnictrapd";

// The registry: the file, its backup and temporary file, and its lock file.
constexpr char kRegistryFile[] = "/var/qxserver/registry.ini";
constexpr char kRegistryBackup[] = "/var/qxserver/registry.BAK";
constexpr char kRegistryTemp[] = "/var/qxserver/registry.TMP";
constexpr char kRegistryLock[] = "/tmp/registry_SEM";

// State of the simulated platform, and the drive list it offers.
constexpr char kPlatformDir[] = "/var/qxserver/platform";
constexpr char kDriveProbeFixture[] = "/var/qxserver/platform/vcpdrives";

// The component file of the entity agent and the component registration
// library, and the lock file both take around every change of it.
constexpr char kComponentDir[] = "/usr/qxserver/etc/";
constexpr char kComponentFile[] = "/usr/qxserver/etc/qxentagt.ini";
constexpr char kComponentLock[] = "/usr/qxserver/etc/qxentagt.lock";
// The host's network settings and host name file, rewritten by qxcptagt.
constexpr char kNetworkFile[] = "/etc/sysconfig/network";
constexpr char kHostnameFile[] = "/etc/HOSTNAME";
// Kernel figures the suite reads.
constexpr char kProcNetDev[] = "/proc/net/dev";

// Programs.
constexpr char kTrcagtProgram[] = "/usr/qxserver/bin/qxtrcagt";
constexpr char kSnmptrapProgram[] = "/usr/bin/snmptrap";
constexpr char kShutdownProgram[] = "/sbin/shutdown";
constexpr char kDmesgProgram[] = "/bin/dmesg";

// The restart service: its socket, the requester's answer socket and the
// service's instance lock.
constexpr char kAsrServiceSocket[] = "/var/qxserver/kicktimer.socket";
constexpr char kAsrAgentSocket[] = "/var/qxserver/asragt.socket";
constexpr char kAsrServiceLock[] = "/var/qxserver/qxasrsvc.lock";

#endif
