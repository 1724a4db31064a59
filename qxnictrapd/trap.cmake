# Trap variables, the trap destination file and the SNMPv1 trap sender,
# shared by the trap daemons and the trap destination agent.
add_library(qxtrap STATIC
  ${CMAKE_CURRENT_LIST_DIR}/trapvar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/trapsend.cpp
  ${CMAKE_CURRENT_LIST_DIR}/filelock.cpp)
target_include_directories(qxtrap PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(qxtrap PUBLIC qxbase)

qx_test(qxtrap_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/trap_test.cpp LIBS qxtrap)
# These start processes: a stand-in snmptrap, or the real one and snmptrapd.
qx_test(qxtrap_run_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/trap_run_test.cpp LIBS qxtrap
        LABELS e2e)
qx_test(qxtrap_peer_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/trap_peer_test.cpp
        LIBS qxtrap qxharness LABELS e2e)
