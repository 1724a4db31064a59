# System V wrappers of the NIC parameters block, shared by qxnicagt (attaches)
# and qxnictrapd (creates and removes).
add_library(qxnicshm STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/SharedMemory.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Semaphore.cpp)
target_include_directories(qxnicshm PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(qxnicshm PUBLIC qxbase)

qx_test(qxnicshm_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/shm_test.cpp LIBS qxnicshm)
