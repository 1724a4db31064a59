# qx_program(name SOURCES... LIBS ...): one program of the suite.
# SNMP pass agents (names ending in "agt") are linked fully static: snmpd
# starts one per request, and without the dynamic loader an agent starts as
# fast as a trivial C program. The sanitizer runtime needs dynamic linking.
function(qx_program name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${P_SOURCES})
  target_link_libraries(${name} PRIVATE ${P_LIBS})
  if(name MATCHES "agt$" AND NOT QX_SANITIZE AND NOT QX_TSAN)
    target_link_options(${name} PRIVATE -static)
  else()
    target_link_options(${name} PRIVATE ${QX_PROGRAM_LINK_OPTIONS})
  endif()
endfunction()

# qx_shared_library(name VERSION n SOURCES ... [LIBS ...] [EXPORTS file]):
# a shared object of the suite, libname.so.n with the soname libname.so.n,
# for the libraries that other programs load or that replace a platform
# library at run time. Only the names it exports are dynamic symbols: with
# EXPORTS, a file with one exported name (or version-script pattern) a line
# and '#' for comments, a version script keeps every other name local;
# without it, everything is compiled with hidden visibility and a source
# marks what it exports with __attribute__((visibility("default"))). The
# exported names are defined in SOURCES: static libraries linked in give
# away none of their names, and are built position-independent for it.
function(qx_shared_library name)
  cmake_parse_arguments(L "" "VERSION;EXPORTS" "SOURCES;LIBS" ${ARGN})
  if(NOT L_VERSION)
    message(FATAL_ERROR "qx_shared_library(${name}): VERSION is required")
  endif()
  add_library(${name} SHARED ${L_SOURCES})
  set_target_properties(${name} PROPERTIES VERSION ${L_VERSION} SOVERSION ${L_VERSION})
  target_link_libraries(${name} PRIVATE ${L_LIBS})
  target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL)
  # A name the library uses but nobody defines is a link error, not a
  # surprise when a program loads it. The sanitizer runtime is only
  # resolved by the program.
  if(NOT QX_SANITIZE AND NOT QX_TSAN)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  _qx_position_independent("${L_LIBS}")
  if(L_EXPORTS)
    get_filename_component(exports ${L_EXPORTS} ABSOLUTE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${exports})
    file(STRINGS ${exports} lines)
    set(names)
    foreach(line ${lines})
      string(REGEX REPLACE "#.*" "" line "${line}")
      string(STRIP "${line}" line)
      if(line)
        string(APPEND names "    ${line};\n")
      endif()
    endforeach()
    set(map ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
    file(WRITE ${map} "{\n  global:\n${names}  local:\n    *;\n};\n")
    target_link_options(${name} PRIVATE -Wl,--version-script=${map})
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${map})
  else()
    set_target_properties(${name} PROPERTIES
      C_VISIBILITY_PRESET hidden
      CXX_VISIBILITY_PRESET hidden
      VISIBILITY_INLINES_HIDDEN ON)
  endif()
endfunction()

# Static libraries of the suite (and the ones they link) that go into a
# shared object must be position-independent. Only targets defined so far
# are seen: a folder that builds a shared library comes after the folders
# of the static libraries it links.
function(_qx_position_independent libs)
  foreach(lib ${libs})
    if(TARGET ${lib})
      get_target_property(type ${lib} TYPE)
      get_target_property(imported ${lib} IMPORTED)
      if(type STREQUAL "STATIC_LIBRARY" AND NOT imported)
        get_target_property(done ${lib} POSITION_INDEPENDENT_CODE)
        if(NOT done)
          set_target_properties(${lib} PROPERTIES POSITION_INDEPENDENT_CODE ON)
          get_target_property(deps ${lib} LINK_LIBRARIES)
          if(deps)
            _qx_position_independent("${deps}")
          endif()
        endif()
      endif()
    endif()
  endforeach()
endfunction()

# qx_test(name SOURCES... LIBS ... [LABELS ...]): a GoogleTest binary registered with CTest.
# Unit tests carry the label "unit"; the sanitizer run of CI runs exactly those.
# CTest names are GoogleTest's own: a parameterised test is named by its
# suite's name generator, never by the bytes of its parameter.
function(qx_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} qxtestsupport GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${T_LABELS}")
endfunction()

# qx_tsan_test(name): the tests of the GoogleTest binary name (a qx_test
# of threaded code) once more as one CTest test labelled "tsan", which the
# ThreadSanitizer pass of CI runs (a QX_TSAN build, ctest -L tsan).
function(qx_tsan_test name)
  if(QX_TSAN)
    add_test(NAME ${name}_tsan COMMAND $<TARGET_FILE:${name}>)
    set_tests_properties(${name}_tsan PROPERTIES LABELS tsan)
  endif()
endfunction()

# qx_command_test(name COMMAND program args... [LABELS ...] [WORKING_DIRECTORY dir]
#                 [TIMEOUT seconds]): a test that is one command, passing when
# it exits 0. The label defaults to "unit", as for qx_test.
function(qx_command_test name)
  cmake_parse_arguments(C "" "WORKING_DIRECTORY;TIMEOUT" "COMMAND;LABELS" ${ARGN})
  if(NOT C_LABELS)
    set(C_LABELS unit)
  endif()
  if(NOT C_WORKING_DIRECTORY)
    set(C_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  add_test(NAME ${name} COMMAND ${C_COMMAND} WORKING_DIRECTORY ${C_WORKING_DIRECTORY})
  set_tests_properties(${name} PROPERTIES LABELS "${C_LABELS}")
  if(C_TIMEOUT)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${C_TIMEOUT})
  endif()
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
  if(NOT QX_FUZZ_CLANGXX OR QX_SANITIZE OR QX_TSAN)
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
  qx_command_test(${name}
    COMMAND ${fuzzer} -max_total_time=${F_TIME} -timeout=5 -rss_limit_mb=2048
            -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/${name}- ${found} ${F_CORPUS}
    LABELS e2e fuzz
    TIMEOUT 120)
endfunction()
