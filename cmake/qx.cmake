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

# qx_fuzz(name SOURCES... [LIBS ...] [INCLUDES ...] [DEFINES ...] [LINK ...] CORPUS dir
#         [TIME seconds]):
# a libFuzzer target and a short CTest run of it over the seed corpus dir.
# Built with clang through a command of its own, so that it exists in GCC
# builds of the suite too: SOURCES (the driver and the parser under test)
# are instrumented, LIBS (targets of the normal build) and LINK (plain link
# words) are linked as they are. The include directories of every LIBS
# target are searched, then INCLUDES. Not in sanitizer builds: their
# libraries carry GCC's sanitizer runtime, which cannot share a program with
# clang's. What a run finds goes to a directory of the build, never into the
# corpus.
find_program(QX_FUZZ_CLANGXX NAMES clang++ clang++-18 clang++-17 clang++-16 clang++-15 clang++-14)
function(qx_fuzz name)
  cmake_parse_arguments(F "" "CORPUS;TIME" "SOURCES;LIBS;INCLUDES;DEFINES;LINK" ${ARGN})
  if(NOT QX_FUZZ_CLANGXX OR QX_SANITIZE)
    return()
  endif()
  if(NOT DEFINED QX_FUZZ_WORKS)
    set(probe_dir ${CMAKE_BINARY_DIR}/qx_fuzz_probe)
    file(MAKE_DIRECTORY ${probe_dir})
    file(WRITE ${probe_dir}/probe.cpp
         "#include <cstddef>\nextern \"C\" int LLVMFuzzerTestOneInput(const unsigned char*, std::size_t) { return 0; }\n")
    execute_process(COMMAND ${QX_FUZZ_CLANGXX} -fsanitize=fuzzer,address,undefined probe.cpp -o probe
                    WORKING_DIRECTORY ${probe_dir} RESULT_VARIABLE probe_rc OUTPUT_QUIET ERROR_QUIET)
    if(probe_rc EQUAL 0)
      set(QX_FUZZ_WORKS ON CACHE INTERNAL "clang can build libFuzzer targets")
    else()
      set(QX_FUZZ_WORKS OFF CACHE INTERNAL "clang can build libFuzzer targets")
    endif()
  endif()
  if(NOT QX_FUZZ_WORKS)
    return()
  endif()
  if(NOT F_TIME)
    set(F_TIME 8)
  endif()

  set(fuzzer ${CMAKE_CURRENT_BINARY_DIR}/${name})
  set(includes -I${PROJECT_SOURCE_DIR}/tests/fuzz)
  set(libfiles)
  foreach(lib ${F_LIBS})
    list(APPEND includes "$<$<BOOL:$<TARGET_PROPERTY:${lib},INTERFACE_INCLUDE_DIRECTORIES>>:-I$<JOIN:$<TARGET_PROPERTY:${lib},INTERFACE_INCLUDE_DIRECTORIES>,$<SEMICOLON>-I>>")
    list(APPEND libfiles $<TARGET_FILE:${lib}>)
  endforeach()
  foreach(dir ${F_INCLUDES})
    list(APPEND includes -I${dir})
  endforeach()
  foreach(def ${F_DEFINES})
    list(APPEND includes -D${def})
  endforeach()
  # A header change rebuilds the target: every header beside a source.
  set(headers)
  foreach(src ${F_SOURCES})
    get_filename_component(dir ${src} DIRECTORY)
    file(GLOB near CONFIGURE_DEPENDS ${dir}/*.h)
    list(APPEND headers ${near})
  endforeach()
  file(GLOB shared CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/fuzz/*.h)
  list(APPEND headers ${shared})
  list(REMOVE_DUPLICATES headers)
  add_custom_command(
    OUTPUT ${fuzzer}
    COMMAND ${QX_FUZZ_CLANGXX} -std=c++17 -g -O1 -Wall -Wextra -Werror
            -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
            ${includes} ${F_SOURCES}
            -Wl,--start-group ${libfiles} -Wl,--end-group ${F_LINK}
            -o ${fuzzer}
    DEPENDS ${F_SOURCES} ${headers} ${F_LIBS}
    COMMENT "Building the fuzz target ${name} with clang"
    COMMAND_EXPAND_LISTS
    VERBATIM)
  add_custom_target(${name}_build ALL DEPENDS ${fuzzer})

  set(found ${CMAKE_CURRENT_BINARY_DIR}/${name}_found)
  file(MAKE_DIRECTORY ${found})
  add_test(NAME ${name}
           COMMAND ${fuzzer} -max_total_time=${F_TIME} -timeout=5 -rss_limit_mb=2048
                   -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/${name}- ${found} ${F_CORPUS}
           WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(${name} PROPERTIES LABELS "e2e;fuzz" TIMEOUT 120)
endfunction()
