# The NIC trap daemon: its logic in qxnictrapdlib, which the tests link.
add_library(qxnictrapdlib STATIC ${CMAKE_CURRENT_SOURCE_DIR}/nictrapd.cpp)
target_include_directories(qxnictrapdlib PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(qxnictrapdlib PUBLIC qxnic qxnicshm qxtrap qxbase)

qx_program(qxnictrapd SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp LIBS qxnictrapdlib)

qx_test(qxnictrapd_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/nictrapd_test.cpp
        LIBS qxnictrapdlib LABELS e2e)
qx_test(qxnictrapd_schedule_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/schedule_test.cpp
        LIBS qxnictrapdlib)
qx_test(qxnictrapd_peer_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/nictrapd_peer_test.cpp
        LIBS qxnictrapdlib qxharness LABELS e2e)
target_compile_definitions(qxnictrapd_peer_tests PRIVATE QXNICTRAPD_PATH="$<TARGET_FILE:qxnictrapd>")
add_dependencies(qxnictrapd_peer_tests qxnictrapd)
qx_test(qxnictrapd_detach_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/nictrapd_detach_test.cpp
        LIBS qxnictrapdlib LABELS e2e)
target_compile_definitions(qxnictrapd_detach_tests PRIVATE QXNICTRAPD_PATH="$<TARGET_FILE:qxnictrapd>")
add_dependencies(qxnictrapd_detach_tests qxnictrapd)
