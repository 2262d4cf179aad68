target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/machine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_posix.cpp
  ${CMAKE_CURRENT_LIST_DIR}/faulty_host.cpp)
