# SEEKTEXT: the scan logic as a library (for in-process tests) and the program.
add_library(seektext_logic STATIC
  ${CMAKE_CURRENT_LIST_DIR}/seektext.cpp
  ${CMAKE_CURRENT_LIST_DIR}/seektext_scan.cpp)
target_link_libraries(seektext_logic PUBLIC texttools_common)

add_executable(seektext ${CMAKE_CURRENT_LIST_DIR}/seektext_main.cpp)
target_link_libraries(seektext PRIVATE seektext_logic)

# The scan loop calls the per-line match across files; link-time
# optimisation lets it inline them (about a tenth of a scan's time).
if(NOT DOSTOOLS_SANITIZE)
  include(CheckIPOSupported)
  check_ipo_supported(RESULT seektext_ipo OUTPUT seektext_ipo_output LANGUAGES CXX)
  if(seektext_ipo)
    set_property(TARGET seektext_logic seektext PROPERTY INTERPROCEDURAL_OPTIMIZATION_RELEASE TRUE)
    # clang's link-time objects are bitcode that only a link-time optimising
    # link reads (g++'s linker plugin reads its own anyway): every program
    # that links the library, its tests included, links that way.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      target_link_options(seektext_logic INTERFACE $<$<CONFIG:Release>:${CMAKE_CXX_COMPILE_OPTIONS_IPO}>)
    endif()
  endif()
endif()

if(DOSTOOLS_TESTS)
  dostools_test(seektext_test LABELS seektext
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/seektext_test.cpp
    LIBS seektext_logic testing)
  dostools_test(seektext_e2e_test LABELS seektext
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/seektext_e2e_test.cpp
    LIBS test_support testing)
  # The end-to-end tests run the program itself.
  add_dependencies(seektext_e2e_test seektext)
endif()
