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
// Where an agent makes its own socket for the answers of a service: beside
// the services' sockets, in a directory only root can write, so that a
// service with a private /tmp still reaches it.
constexpr char kClientSocketDir[] = "/var/qxserver";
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

// The registry: the file, its backup and temporary file, and its lock file,
// beside it in a directory only root can write (in /tmp any user could
// create the name first and block every writer).
constexpr char kRegistryFile[] = "/var/qxserver/registry.ini";
constexpr char kRegistryBackup[] = "/var/qxserver/registry.BAK";
constexpr char kRegistryTemp[] = "/var/qxserver/registry.TMP";
constexpr char kRegistryLockDir[] = "/var/qxserver";
constexpr char kRegistryLock[] = "/var/qxserver/registry_SEM";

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
// The host's own name file, kept instead where there is no network file.
constexpr char kEtcHostnameFile[] = "/etc/hostname";
// Kernel figures and files the suite reads.
constexpr char kProcDir[] = "/proc";
constexpr char kProcNetDev[] = "/proc/net/dev";
constexpr char kProcBusPciDir[] = "/proc/bus/pci";
constexpr char kProcIdeDir[] = "/proc/ide/";
constexpr char kSocketSendBufferFile[] = "/proc/sys/net/core/wmem_default";
constexpr char kMountTable[] = "/etc/mtab";
// The module configuration, under either of its two names.
constexpr char kConfModulesFile[] = "/etc/conf.modules";
constexpr char kModulesConfFile[] = "/etc/modules.conf";
// Physical memory (the BIOS's SMBIOS table) and the CMOS bytes after the clock.
constexpr char kDevMem[] = "/dev/mem";
constexpr char kDevNvram[] = "/dev/nvram";
// This boot's identity, which the restart service keeps beside its count.
constexpr char kBootIdFile[] = "/proc/sys/kernel/random/boot_id";

// Programs.
constexpr char kTrcagtProgram[] = "/usr/qxserver/bin/qxtrcagt";
constexpr char kSnmptrapProgram[] = "/usr/bin/snmptrap";
constexpr char kShutdownProgram[] = "/sbin/shutdown";
constexpr char kDmesgProgram[] = "/bin/dmesg";

// The restart service: its socket and its instance lock.
constexpr char kAsrServiceSocket[] = "/var/qxserver/kicktimer.socket";
constexpr char kAsrServiceLock[] = "/var/qxserver/qxasrsvc.lock";

// The instance locks of the other daemons (the NIC trap daemon's is above).
constexpr char kCollectorLock[] = "/var/qxserver/qxevcsvc.lock";
constexpr char kCageLock[] = "/var/qxserver/qxcagsvc.lock";
constexpr char kTattooLock[] = "/var/qxserver/qxtatsvc.lock";
constexpr char kSafteLock[] = "/var/qxserver/qxsftsvc.lock";
constexpr char kTrapReceiverLock[] = "/var/qxserver/qxlersvc.lock";
constexpr char kEventTrapdLock[] = "/var/qxserver/qxevttrapd.lock";
constexpr char kCapacityTrapdLock[] = "/var/qxserver/qxvcptrapd.lock";
constexpr char kPfmServiceLock[] = "/var/qxserver/qxpfmsvc.lock";
constexpr char kShutdownServiceLock[] = "/var/qxserver/qxsdnsvc.lock";
constexpr char kSyncServiceLock[] = "/var/qxserver/qxesysvc.lock";
constexpr char kRmcServiceLock[] = "/var/qxserver/qxrccsvc.lock";
constexpr char kSwvServiceLock[] = "/var/qxserver/qxswvsvc.lock";
constexpr char kSwvCollectorLock[] = "/var/qxserver/qxswvclt.lock";

#endif
