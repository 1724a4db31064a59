# Install rules of the whole suite, kept in one place and naming the programs
# by target: the programs, their default files, /var/qxserver, the snmpd
# snippet, the systemd units and the generated MIB modules. Included by the
# top CMakeLists.txt after every folder, so every target exists here.
#
# The programs look for their files at fixed paths (/usr/qxserver/etc,
# /var/qxserver, /etc/rc.d/init.d/qxnictrapd) below the root prefix QX_ROOT:
# the default prefix is /usr, and an install with DESTDIR=D is run with QX_ROOT=D.
#
# A new program adds its name to QX_INSTALL_PROGRAMS; a new agent also adds
# its subtree line to common/snmp/linux/subtrees.h (snippet and MIB module
# follow from that), a new daemon its qx_unit line, and any file it needs
# to exist its qx_install_config line.
# The suite's fixed paths start at /usr: under CMake's default /usr/local no
# program would find its files, so that default (also one cached by a build
# tree configured before these rules) becomes /usr. Any other prefix stands.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT OR CMAKE_INSTALL_PREFIX STREQUAL "/usr/local")
  set(CMAKE_INSTALL_PREFIX /usr CACHE PATH "Install prefix" FORCE)
endif()
include(GNUInstallDirs)

set(QX_INSTALL_BINDIR ${CMAKE_INSTALL_PREFIX}/qxserver/bin)
set(QX_INSTALL_ETCDIR ${CMAKE_INSTALL_PREFIX}/qxserver/etc)
set(QX_INSTALL_VARDIR ${CMAKE_INSTALL_FULL_LOCALSTATEDIR}/qxserver)
set(QX_INSTALL_SYSCONFDIR ${CMAKE_INSTALL_FULL_SYSCONFDIR})
set(QX_INSTALL_MIBDIR ${CMAKE_INSTALL_FULL_DATADIR}/snmp/mibs)
set(QX_INSTALL_UNITDIR ${CMAKE_INSTALL_PREFIX}/lib/systemd/system)
set(QX_GEN_DIR ${CMAKE_BINARY_DIR}/install)
file(MAKE_DIRECTORY ${QX_GEN_DIR})

# ---- programs -------------------------------------------------------------

# Agents and daemons of the suite, and qxplatform, the tool that shows and
# changes the simulated platform's state. Names not built (yet) are skipped.
set(QX_INSTALL_PROGRAMS
  qxnicagt qxnictrapd qxtrcagt qxvcpagt qxvcptrapd
  qxevtagt qxevcsvc qxevttrapd qxselagt qxlersvc qxpfmsvc qxsdnsvc qxesysvc
  qxcagagt
  qxentagt qxcptagt qxprfagt
  qxasrsvc qxasragt
  qxsysagt qxdmmagt qxpciagt qxpciclt
  qxplatform)
# The cage service is built with the disk library it needs. That library
# and the platform libraries under it go to qxserver/lib, found through the
# run path relative to the program (and, for the platform libraries, to the
# disk library), so an install under DESTDIR runs as it lies.
list(APPEND QX_INSTALL_PROGRAMS qxcagsvc)
# The remote management card service links the IPMI controller library
# and the component registration library, both in qxserver/lib.
list(APPEND QX_INSTALL_PROGRAMS qxrccsvc)
set_target_properties(qxrccsvc PROPERTIES INSTALL_RPATH "$ORIGIN/../lib")
set(QX_INSTALL_LIBDIR ${CMAKE_INSTALL_PREFIX}/qxserver/lib)
set_target_properties(qxcagsvc PROPERTIES INSTALL_RPATH "$ORIGIN/../lib")
# The tattoo pair; its service links the disk library as the cage service does.
list(APPEND QX_INSTALL_PROGRAMS qxtatagt qxtatsvc)
set_target_properties(qxtatsvc PROPERTIES INSTALL_RPATH "$ORIGIN/../lib")
# The SAF-TE service reaches the enclosures through the SCSI library.
list(APPEND QX_INSTALL_PROGRAMS qxsftsvc)
set_target_properties(qxsftsvc PROPERTIES INSTALL_RPATH "$ORIGIN/../lib")
foreach(lib qxhddapi qxscsapi qxhswapi qxentapi)
  set_target_properties(${lib} PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS ${lib} LIBRARY DESTINATION ${QX_INSTALL_LIBDIR} NAMELINK_SKIP)
endforeach()
# The IPMI controller library, which programs load by name at run time
# (found through their run path).
install(TARGETS qxipmapi LIBRARY DESTINATION ${QX_INSTALL_LIBDIR} NAMELINK_SKIP)
# The software version inventory.
list(APPEND QX_INSTALL_PROGRAMS qxswvagt qxswvsvc qxswvclt)
install(TARGETS ${QX_INSTALL_PROGRAMS} RUNTIME DESTINATION ${QX_INSTALL_BINDIR})
# The system information library for the programs linked against it (the
# agents link its static form); the DMI driver layer it binds to is in the
# program.
install(TARGETS qxsysapi LIBRARY DESTINATION ${QX_INSTALL_LIBDIR} NAMELINK_SKIP)

# Run paths. CMake would link a program whose installed run path differs
# from its build one with the build path padded by empty entries, rewritten
# at install; an empty entry means the current directory, so a build-tree
# program run from a writable directory would load what lies there. Instead
# the build tree links with the build folders of the suite's shared
# libraries the target links (directly or through static libraries), or,
# linking none, with its own folder (which holds nothing to load but keeps
# room for the installed run path); the install then sets the installed run
# path (INSTALL_RPATH as given above) on the installed copy. A library
# loaded by name at run time (the IPMI library of qxswvclt) is found there
# only once installed; in the build tree the caller names its folder.
set(QX_SHARED_LIBRARIES qxhddapi qxscsapi qxhswapi qxentapi qxipmapi qxsysapi)
function(qx_linked_shared_libraries target out)
  set(found "")
  set(seen "")
  set(pending ${target})
  while(pending)
    list(POP_FRONT pending t)
    if(NOT TARGET ${t} OR t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(type ${t} TYPE)
    set(props INTERFACE_LINK_LIBRARIES)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      list(APPEND props LINK_LIBRARIES)
    endif()
    foreach(prop ${props})
      get_target_property(libs ${t} ${prop})
      if(libs)
        foreach(lib ${libs})
          if(lib MATCHES "^\\$<LINK_ONLY:(.*)>$")
            set(lib ${CMAKE_MATCH_1})
          endif()
          if(lib IN_LIST QX_SHARED_LIBRARIES AND NOT lib STREQUAL target)
            list(APPEND found ${lib})
          endif()
          list(APPEND pending ${lib})
        endforeach()
      endif()
    endforeach()
  endwhile()
  list(REMOVE_DUPLICATES found)
  set(${out} ${found} PARENT_SCOPE)
endfunction()
foreach(target ${QX_INSTALL_PROGRAMS} ${QX_SHARED_LIBRARIES})
  get_target_property(run_path ${target} INSTALL_RPATH)
  if(NOT run_path)
    continue()
  endif()
  qx_linked_shared_libraries(${target} linked)
  set(build_run_path "")
  foreach(lib ${linked})
    list(APPEND build_run_path $<TARGET_FILE_DIR:${lib}>)
  endforeach()
  if(NOT build_run_path)
    set(build_run_path $<TARGET_FILE_DIR:${target}>)
  endif()
  set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "${build_run_path}")
  get_target_property(type ${target} TYPE)
  set(dir ${QX_INSTALL_BINDIR})
  if(type STREQUAL "SHARED_LIBRARY")
    set(dir ${QX_INSTALL_LIBDIR})
  endif()
  install(CODE "file(RPATH_SET FILE \"\$ENV{DESTDIR}${dir}/$<TARGET_FILE_NAME:${target}>\" NEW_RPATH \"${run_path}\")")
endforeach()

# ---- configuration files: installed only where none exists --------------------

# qx_install_config(SOURCE DIRECTORY NAME MODE): at install time copies SOURCE
# to $DESTDIR/DIRECTORY/NAME with MODE (e.g. 0644) unless a file of that name
# is already there, so an administrator's settings survive every reinstall;
# a kept file that differs from SOURCE gets SOURCE beside it as NAME.dist.
function(qx_install_config source directory name mode)
  # The Debian package declares each of these files a configuration file.
  set_property(GLOBAL APPEND PROPERTY QX_CONFIG_FILES ${directory}/${name})
  string(REGEX MATCHALL "[0-7]" digits "${mode}")
  list(REVERSE digits)
  list(GET digits 0 o)
  list(GET digits 1 g)
  list(GET digits 2 u)
  set(perms "")
  foreach(who u g o)
    set(bits ${${who}})
    set(class OWNER)
    if(who STREQUAL "g")
      set(class GROUP)
    elseif(who STREQUAL "o")
      set(class WORLD)
    endif()
    if(bits GREATER_EQUAL 4)
      list(APPEND perms ${class}_READ)
      math(EXPR bits "${bits} - 4")
    endif()
    if(bits GREATER_EQUAL 2)
      list(APPEND perms ${class}_WRITE)
      math(EXPR bits "${bits} - 2")
    endif()
    if(bits GREATER_EQUAL 1)
      list(APPEND perms ${class}_EXECUTE)
    endif()
  endforeach()
  install(CODE "
    set(qx_target \"\$ENV{DESTDIR}${directory}/${name}\")
    if(EXISTS \"\${qx_target}\" OR IS_SYMLINK \"\${qx_target}\")
      message(STATUS \"Kept: \${qx_target}\")
      # An edited file stays; the new default goes beside it, so what an
      # upgrade brings (new event definitions, say) can be merged by hand.
      execute_process(COMMAND \"${CMAKE_COMMAND}\" -E compare_files \"${source}\" \"\${qx_target}\"
                      RESULT_VARIABLE qx_differs OUTPUT_QUIET ERROR_QUIET)
      if(qx_differs AND NOT IS_SYMLINK \"\${qx_target}.dist\")
        file(INSTALL DESTINATION \"${directory}\" TYPE FILE RENAME \"${name}.dist\"
             PERMISSIONS ${perms} FILES \"${source}\")
      endif()
    else()
      file(INSTALL DESTINATION \"${directory}\" TYPE FILE RENAME \"${name}\"
           PERMISSIONS ${perms} FILES \"${source}\")
    endif()")
endfunction()

# qx_install_directory(DIRECTORY MODE): creates $DESTDIR/DIRECTORY with MODE.
function(qx_install_directory directory mode)
  install(CODE "
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}${directory}\")
    execute_process(COMMAND chmod ${mode} \"\$ENV{DESTDIR}${directory}\")")
endfunction()

set(QX_ETC_SOURCE ${CMAKE_SOURCE_DIR}/etc)
qx_install_directory(${QX_INSTALL_ETCDIR} 0755)
# Event specification file: qxevttrapd, qxevcsvc, qxselagt and the event log.
qx_install_config(${QX_ETC_SOURCE}/evtspec.cfg ${QX_INSTALL_ETCDIR} evtspec.cfg 0644)
# Trap destinations, none at first; it holds communities.
qx_install_config(${QX_ETC_SOURCE}/qxtraps.cfg ${QX_INSTALL_ETCDIR} qxtraps.cfg 0600)
# NIC settings and thresholds, shared by qxnicagt and qxnictrapd.
qx_install_config(${QX_ETC_SOURCE}/vznicagt.cfg ${QX_INSTALL_ETCDIR} vznicagt.cfg 0644)
# The trap receiver's communities and trap mappings; it holds communities.
qx_install_config(${QX_ETC_SOURCE}/qxlersvc.ini ${QX_INSTALL_ETCDIR} qxlersvc.ini 0600)
# The NIC trap daemon's shared memory and semaphore are keyed by this path.
qx_install_config(${QX_ETC_SOURCE}/qxnictrapd.key ${QX_INSTALL_SYSCONFDIR}/rc.d/init.d qxnictrapd 0755)

# What the software version inventory lists: drivers, daemons and agents.
qx_install_config(${QX_ETC_SOURCE}/qxswa.cfg ${QX_INSTALL_ETCDIR} qxswa.cfg 0644)

# /var/qxserver: the registry (suite version and where the storage capacity
# files are), the capacity files' directory, the service sockets (0660, made
# by the services) and the simulated platform's state.
qx_install_directory(${QX_INSTALL_VARDIR} 0755)
qx_install_directory(${QX_INSTALL_VARDIR}/volcap 0755)
qx_install_directory(${QX_INSTALL_VARDIR}/platform 0755)
qx_install_config(${QX_ETC_SOURCE}/registry.ini ${QX_INSTALL_VARDIR} registry.ini 0644)

# ---- the agents' subtrees: one table for code, snippet and MIB modules -------

# The table is read by cmake/subtrees.cmake, before the folders; the agents
# built are the ones with a subtree.
qx_built_agents(QX_AGENTS)

# ---- snmpd snippet ------------------------------------------------------------

set(snippet "# The qxserver suite's pass agents, read by Debian's snmpd.conf through\n")
string(APPEND snippet "# 'includeDir /etc/snmp/snmpd.conf.d'. snmpd runs each agent by its absolute\n")
string(APPEND snippet "# path once per request; the agents need snmpd to run as root (see the\n")
string(APPEND snippet "# snmpd.service drop-in qxserver.conf).\n")
# Each pass line carries only subtree and program; what it serves is said
# above it. The MIB-II lines come last and commented out: snmpd answers
# MIB-II itself, at its default priority 127, and a pass line there (priority
# 126) takes those objects from snmpd as soon as it is read.
set(mib2 "")
set(views "")
foreach(agent ${QX_AGENTS})
  foreach(subtree ${QX_SUBTREES_${agent}})
    if(subtree MATCHES "^\\.1\\.3\\.6\\.1\\.2\\.1\\.")
      string(APPEND mib2 "#pass -p 126 ${subtree} ${QX_INSTALL_BINDIR}/${agent}\n")
      continue()
    endif()
    if(QX_SUBTREE_WHAT_${subtree})
      string(APPEND snippet "# ${QX_SUBTREE_WHAT_${subtree}}\n")
    endif()
    string(APPEND snippet "pass ${subtree} ${QX_INSTALL_BINDIR}/${agent}\n")
    string(FIND "${subtree}" "${QX_SUBTREE_ROOT}." under)
    if(NOT under EQUAL 0)
      string(APPEND views "view   systemonly  included   ${subtree}\n")
    endif()
  endforeach()
endforeach()
string(APPEND snippet "
# Debian's stock snmpd.conf lets 'public' read only the view 'systemonly'
# ('rocommunity public default -V systemonly'), and snmpd applies the first
# community line that matches a request: a community line of the suite's own
# here would never be reached. So the suite's subtrees join that view:
view   systemonly  included   ${QX_SUBTREE_ROOT}
${views}
# Sets (trap destinations, NIC thresholds, capacity settings, event log
# erase, the watchdog time-out) need a write community, which the stock file
# has not. Keep it to trusted managers, and this file unreadable to others:
#rwcommunity  private  127.0.0.1  -V systemonly

# MIB-II from the suite (sysObjectID, sysContact and sysLocation from the
# registry, sysName from the host name and set through it, sysServices, and
# four interface columns as zeros). Enabling these lines replaces snmpd's own
# answers for those objects; they also need '.1.3.6.1.2.1.2' in the view.
${mib2}")
file(WRITE ${QX_GEN_DIR}/qxserver.conf.new "${snippet}")
configure_file(${QX_GEN_DIR}/qxserver.conf.new ${QX_GEN_DIR}/qxserver.conf COPYONLY)
# 0640 as Debian's snmpd.conf: it holds the write community once one is set.
qx_install_config(${QX_GEN_DIR}/qxserver.conf ${QX_INSTALL_SYSCONFDIR}/snmp/snmpd.conf.d qxserver.conf 0640)

# ---- systemd units ------------------------------------------------------------

# qx_unit(DAEMON DESCRIPTION AFTER BEFORE RESTART [options]): a unit that runs
# the daemon in the foreground under systemd, confined to what it needs.
# Nothing is enabled or started. Options:
#   FAMILIES ...        socket families besides AF_UNIX (syslog, the services'
#                       datagram sockets)
#   CAPABILITIES ...    the capabilities it keeps (default: none)
#   CONFLICTS ...       units it cannot run beside
#   HARDWARE_ABSENT     it ends with status 69 when its hardware is absent:
#                       no restart then
#   MODULE_TREE         it reads the kernel's module tree (/lib/modules)
#   NOTE text           a comment on why it needs what the options give it
function(qx_unit daemon description after before restart)
  cmake_parse_arguments(U "HARDWARE_ABSENT;MODULE_TREE" "NOTE" "FAMILIES;CAPABILITIES;CONFLICTS" ${ARGN})
  if(NOT TARGET ${daemon})
    return()
  endif()
  set(QX_UNIT_DAEMON ${daemon})
  set(QX_UNIT_DESCRIPTION "${description}")
  set(QX_UNIT_ORDER "After=${after}")
  if(before)
    string(APPEND QX_UNIT_ORDER "\nBefore=${before}")
  endif()
  if(U_CONFLICTS)
    list(JOIN U_CONFLICTS " " conflicts)
    string(APPEND QX_UNIT_ORDER "\nConflicts=${conflicts}")
  endif()
  set(QX_UNIT_RESTART ${restart})
  set(QX_UNIT_BINDIR ${QX_INSTALL_BINDIR})
  set(QX_UNIT_SERVICE_EXTRA "")
  if(U_HARDWARE_ABSENT)
    string(APPEND QX_UNIT_SERVICE_EXTRA
      "# Status 69: the hardware it serves is absent; a restart would not find it either.\n"
      "RestartPreventExitStatus=69\n")
  endif()
  if(U_NOTE)
    string(REPLACE "\n" "\n# " note "${U_NOTE}")
    string(APPEND QX_UNIT_SERVICE_EXTRA "# ${note}\n")
  endif()
  set(QX_UNIT_RWPATHS "${QX_INSTALL_ETCDIR} ${QX_INSTALL_VARDIR}")
  if(U_MODULE_TREE)
    set(QX_UNIT_KERNEL_MODULES "# No ProtectKernelModules: the driver inventory reads /lib/modules.")
  else()
    set(QX_UNIT_KERNEL_MODULES "ProtectKernelModules=yes")
  endif()
  set(families AF_UNIX ${U_FAMILIES})
  list(JOIN families " " QX_UNIT_FAMILIES)
  list(JOIN U_CAPABILITIES " " caps)
  set(QX_UNIT_CAPABILITIES "CapabilityBoundingSet=${caps}\nAmbientCapabilities=")
  configure_file(${QX_ETC_SOURCE}/systemd/qxdaemon.service.in ${QX_GEN_DIR}/${daemon}.service @ONLY)
  install(FILES ${QX_GEN_DIR}/${daemon}.service DESTINATION ${QX_INSTALL_UNITDIR})
endfunction()

# The trap senders run snmptrap, which resolves and reaches the destinations
# over IPv4 or IPv6 (getaddrinfo asks the kernel's addresses over netlink) and
# saves its state in /var/lib/snmp, a folder of Debian-snmp's: hence
# CAP_DAC_OVERRIDE.
set(QX_TRAP_SENDER FAMILIES AF_INET AF_INET6 AF_NETLINK CAPABILITIES CAP_DAC_OVERRIDE)

# The NIC trap daemon creates the shared block qxnicagt reads and sets, and
# the event collector answers qxevtagt: both come up before snmpd.
qx_unit(qxnictrapd "qxserver NIC trap daemon (NIC parameters block, threshold traps)"
        "local-fs.target network.target" "snmpd.service" on-failure ${QX_TRAP_SENDER}
        NOTE "AF_INET also for the interface requests (flags, addresses) of its NIC table.")
qx_unit(qxevcsvc "qxserver event collector (event log rows for qxevtagt)"
        "local-fs.target" "snmpd.service" on-failure)
qx_unit(qxevttrapd "qxserver event trap daemon (hardware events as traps)"
        "local-fs.target network.target" "" on-failure ${QX_TRAP_SENDER})
qx_unit(qxvcptrapd "qxserver storage capacity monitor"
        "local-fs.target" "snmpd.service" on-failure)
# UDP port 162, as snmptrapd: the two never run together.
qx_unit(qxlersvc "qxserver trap receiver (received traps as hardware events)"
        "network.target" "" on-failure CONFLICTS snmptrapd.service
        FAMILIES AF_INET AF_INET6 AF_NETLINK CAPABILITIES CAP_NET_BIND_SERVICE CAP_DAC_OVERRIDE
        NOTE "It listens on UDP port 162 (CAP_NET_BIND_SERVICE) and forwards traps through snmptrap.")
qx_unit(qxpfmsvc "qxserver predictive failure service" "local-fs.target" "" on-failure)
# Acts only on shutdown requests logged after its own start, so a restart
# never repeats a shutdown.
qx_unit(qxsdnsvc "qxserver shutdown service (orderly restart on request events)"
        "local-fs.target" "" on-failure HARDWARE_ABSENT CAPABILITIES CAP_SYS_BOOT
        NOTE "CAP_SYS_BOOT for the shutdown it runs.")
qx_unit(qxesysvc "qxserver event log synchronisation" "local-fs.target" "" on-failure)
# Without a card answering it keeps running and tries again every cycle.
qx_unit(qxrccsvc "qxserver remote management card service (the card as a component for qxentagt)"
        "local-fs.target" "" on-failure)
# Arms the watchdog at its start and kicks it while it runs: a stop
# (SIGTERM) disarms it, a hang or a kill leaves it to restart the server.
qx_unit(qxasrsvc "qxserver restart service (arms and kicks the controller's watchdog)"
        "local-fs.target" "snmpd.service" on-failure HARDWARE_ABSENT)
qx_unit(qxcagsvc "qxserver cage service (drive cages, bay lights and drive firmware for qxcagagt)"
        "local-fs.target network.target" "snmpd.service" on-failure
        FAMILIES AF_INET AF_INET6 AF_NETLINK NOTE "The firmware download reaches its HTTP or HTTPS server over IPv4 or IPv6.")
qx_unit(qxtatsvc "qxserver tattoo service (SCSI adapter and disk inventory for qxtatagt)"
        "local-fs.target" "snmpd.service" on-failure)
# Its slot states survive a restart in /var/qxserver/qxsftsvc.slots.
qx_unit(qxsftsvc "qxserver SAF-TE enclosure service (drive slot lights from event records)"
        "local-fs.target" "" on-failure HARDWARE_ABSENT)
# The revision history service records driver changes, so it reads the module tree.
qx_unit(qxswvsvc "qxserver revision history service (driver and program changes for qxswvagt)"
        "local-fs.target" "" on-failure MODULE_TREE)

install(FILES ${QX_ETC_SOURCE}/systemd/snmpd-qxserver.conf
        DESTINATION ${QX_INSTALL_UNITDIR}/snmpd.service.d RENAME qxserver.conf)

# ---- MIB modules, generated from the agents' own tables --------------------------

# Generated by the folder tools/mibgen, which passes up the list.
install(FILES ${QX_MIB_FILES} DESTINATION ${QX_INSTALL_MIBDIR})

# What the install tests need to know about the tree.
set(QX_INSTALL_MIB_MODULES ${QX_MIB_MODULES})
set(QX_INSTALL_MIB_SUBTREES ${QX_MIB_SUBTREES})
add_subdirectory(${CMAKE_SOURCE_DIR}/tests/install ${CMAKE_BINARY_DIR}/tests/install)

# ---- the Debian package (cpack -G DEB) ------------------------------------------

include(${CMAKE_SOURCE_DIR}/cmake/package.cmake)
