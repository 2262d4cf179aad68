# The machine: drives and paths, directory search, files, memory, clock, and
# the host primitives underneath (real and fault-injecting).
target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/machine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/search.cpp
  ${CMAKE_CURRENT_LIST_DIR}/whole_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/directory_index.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dos_names.cpp
  ${CMAKE_CURRENT_LIST_DIR}/packed_time.cpp
  ${CMAKE_CURRENT_LIST_DIR}/environment.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_posix.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lookup_memo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/faulty_host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fat/store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fat/boot_sector.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fat/fat_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fat/directory_entry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fat/directory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fat/directories.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fat/open_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fat/image_host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fat/probe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_drives.cpp)

if(DOSTOOLS_TESTS)
  dostools_test(platform_machine_tests LABELS platform
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/machine_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/lookup_memo_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/host_posix_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/search_order_test.cpp
    LIBS platform test_support)
  dostools_test(platform_whole_files_tests LABELS platform
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/whole_files_test.cpp
    LIBS platform test_support)
endif()
