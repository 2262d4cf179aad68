# The tests of the Windows programs, cross-built with GoogleTest's own
# sources (Debian's libgtest-dev puts them in /usr/src/googletest) and run
# under Wine through CMAKE_CROSSCOMPILING_EMULATOR (cmake/mingw-w64.cmake).
#
# Built here: the in-process tests that need no POSIX host:
#   toolframe_text_test   message texts and numbers
#   windows_volume_test   the folder volume on the Windows host (real attributes,
#                         sorted searches, long paths, replacements)
#   windows_platform_test the Windows parts of the program entry, the
#                         code page and the image lock
#   volume_contract_test  the rules every volume keeps, on the folder volume
#                         over the Windows host and an image in memory
# Linux-only, as they fork, use pseudo-terminals, LD_PRELOAD, /proc or the
# POSIX host (make_posix_host, ScratchDir): every *_e2e_test, console_test,
# platform_host_tests, platform_machine_tests, platform_whole_files_tests,
# platform_fat_image_tests, text_common_test, command_tail_test (the
# command tail part of toolframe_text_test), seektext_test, swaptext_test,
# filecopy_test, dirlist_test, toolframe_frame_test_*, program_words_test,
# and the script tests (demo, crash_consistency, man_pages, readme_*);
# scripts/windows-e2e.sh compares the Windows programs with the Linux ones.
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
# (It names its libraries GTest::gtest and GTest::gtest_main itself.)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

enable_testing()
include(GoogleTest)
function(dostools_windows_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # Listed after the build, under Wine: a few seconds the first time, while
  # Wine makes its prefix.
  gtest_discover_tests(${name} NO_PRETTY_VALUES DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 120 LABELS windows)
endfunction()

dostools_windows_test(toolframe_text_test
  SOURCES ${PROJECT_SOURCE_DIR}/toolframe/message_text_test.cpp ${PROJECT_SOURCE_DIR}/toolframe/numbers_test.cpp
  LIBS toolframe_texts_en)
dostools_windows_test(windows_platform_test
  SOURCES ${PROJECT_SOURCE_DIR}/tests/windows_platform_test.cpp
  LIBS program console fat)
dostools_windows_test(windows_volume_test
  SOURCES ${PROJECT_SOURCE_DIR}/platform/volume/windows_volume_test.cpp
  LIBS volume)
dostools_windows_test(volume_contract_test
  SOURCES ${PROJECT_SOURCE_DIR}/platform/volume/folder_volume_contract_test.cpp
    ${PROJECT_SOURCE_DIR}/platform/fat/fat_volume_contract_test.cpp
  LIBS volume fat)

# Converts dates as the programs do; scripts/windows-e2e.sh compares it with
# the Linux build's in three time zones.
add_executable(zone_probe ${PROJECT_SOURCE_DIR}/tests/zone_probe.cpp)
target_link_libraries(zone_probe PRIVATE dos)
set_target_properties(zone_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
