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
constexpr char kTrapMapFile[] = "/usr/qxserver/etc/qxlersvc.ini";
constexpr char kTrapReceiverDir[] = "/var/qxserver/qxlersvc";
constexpr char kCollectorSocket[] = "/var/qxserver/qxevcsvc.socket";
// The cage service.
constexpr char kCageSocket[] = "/var/qxserver/qxcagsvc.socket";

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

// Programs.
constexpr char kTrcagtProgram[] = "/usr/qxserver/bin/qxtrcagt";
constexpr char kSnmptrapProgram[] = "/usr/bin/snmptrap";
constexpr char kShutdownProgram[] = "/sbin/shutdown";
constexpr char kDmesgProgram[] = "/bin/dmesg";

#endif
