# The console (terminal, code page, break handling) and the program entry.
target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/codepage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/console.cpp
  ${CMAKE_CURRENT_LIST_DIR}/program.cpp)
# --version shows the project's version.
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/program.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS DOSTOOLS_VERSION="${PROJECT_VERSION}")

if(DOSTOOLS_TESTS)
  # Runs the console and the program entry for real, for the end-to-end tests.
  add_executable(console_probe ${PROJECT_SOURCE_DIR}/tests/console_probe.cpp)
  target_link_libraries(console_probe PRIVATE platform)
  set_target_properties(console_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)

  dostools_test(platform_console_tests LABELS platform
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/console_test.cpp
    LIBS platform test_support)
  add_dependencies(platform_console_tests console_probe)
endif()
