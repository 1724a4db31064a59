# qx_program(name SOURCES... LIBS ...): one program of the suite.
function(qx_program name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${P_SOURCES})
  target_link_libraries(${name} PRIVATE ${P_LIBS})
  target_link_options(${name} PRIVATE ${QX_PROGRAM_LINK_OPTIONS})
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
