# qx_program(name SOURCES... LIBS ...): one program of the suite.
# SNMP pass agents (names ending in "agt") are linked fully static: snmpd
# starts one per request, and without the dynamic loader an agent starts as
# fast as a trivial C program. The sanitizer runtime needs dynamic linking.
function(qx_program name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${P_SOURCES})
  target_link_libraries(${name} PRIVATE ${P_LIBS})
  if(name MATCHES "agt$" AND NOT QX_SANITIZE)
    target_link_options(${name} PRIVATE -static)
  else()
    target_link_options(${name} PRIVATE ${QX_PROGRAM_LINK_OPTIONS})
  endif()
endfunction()

# qx_test(name SOURCES... LIBS ... [LABELS ...]): a GoogleTest binary registered with CTest.
# Unit tests carry the label "unit"; the sanitizer run of CI runs exactly those.
function(qx_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} qxtestsupport GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} PROPERTIES LABELS "${T_LABELS}" DISCOVERY_TIMEOUT 60)
endfunction()
