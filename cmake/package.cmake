# The Debian package of the installed tree: `cpack -G DEB` in the build
# directory. It holds what `cmake --install` lays out, declares every file
# installed only where none exists a configuration file (kept on upgrade,
# removed on purge), enables and starts nothing, and reloads systemd's units
# on install and removal.
set(QX_DEB_SOURCE ${CMAKE_SOURCE_DIR}/etc/debian)
set(QX_DEB_GEN ${QX_GEN_DIR}/debian)
file(MAKE_DIRECTORY ${QX_DEB_GEN})

get_property(qx_conffiles GLOBAL PROPERTY QX_CONFIG_FILES)
list(JOIN qx_conffiles "\n" qx_conffiles_text)
file(WRITE ${QX_DEB_GEN}/conffiles.new "${qx_conffiles_text}\n")
configure_file(${QX_DEB_GEN}/conffiles.new ${QX_DEB_GEN}/conffiles COPYONLY)
foreach(script postinst postrm)
  configure_file(${QX_DEB_SOURCE}/${script} ${QX_DEB_GEN}/${script} COPYONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
endforeach()

# Documentation Debian asks every package for, and the lintian overrides
# with their reasons.
set(QX_DOCDIR ${CMAKE_INSTALL_FULL_DATADIR}/doc/qxserver)
install(FILES ${QX_DEB_SOURCE}/copyright DESTINATION ${QX_DOCDIR})
install(CODE "
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}${QX_DOCDIR}\")
  execute_process(COMMAND gzip -9nc \"${QX_DEB_SOURCE}/changelog\"
                  OUTPUT_FILE \"\$ENV{DESTDIR}${QX_DOCDIR}/changelog.gz\")")
install(FILES ${QX_DEB_SOURCE}/lintian-overrides DESTINATION ${CMAKE_INSTALL_FULL_DATADIR}/lintian/overrides
        RENAME qxserver)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qxserver)
set(CPACK_PACKAGE_VERSION 1.0)
set(CPACK_PACKAGE_CONTACT "qxserver developers <qxserver@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "hardware management through SNMP for Linux servers")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "SNMP pass agents for snmpd, trap daemons and service daemons that publish
the state of one server (network adapters, drivers, firmware versions, disk
filling, PCI devices, memory, drive cages, the hardware event log and the
watchdog restart) to network managers.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# snmpd runs the agents, snmp brings snmptrap, the trap receiver links
# libsnmp40 and the cage service libcurl4; the rest is the C and C++ runtime.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "snmpd, snmp, libsnmp40 (>= 5.9.3), libcurl4 (>= 7.88), libc6 (>= 2.36), libstdc++6 (>= 12), libgcc-s1")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "snmptrapd")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${QX_DEB_GEN}/conffiles ${QX_DEB_GEN}/postinst ${QX_DEB_GEN}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The install rules name absolute paths (the suite's fixed ones): the
# package is staged through DESTDIR.
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
# Debian packages ship stripped programs.
set(CPACK_STRIP_FILES ON)
include(CPack)
