# The helpers SWAPTEXT and SEEKTEXT share, and SWAPTEXT itself.
add_library(texttools_common STATIC ${CMAKE_CURRENT_LIST_DIR}/text_common.cpp ${CMAKE_CURRENT_LIST_DIR}/byte_scan.cpp)
target_link_libraries(texttools_common PUBLIC platform)

add_library(swaptext_logic STATIC
  ${CMAKE_CURRENT_LIST_DIR}/swaptext.cpp
  ${CMAKE_CURRENT_LIST_DIR}/swaptext_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/swaptext_dialogue.cpp)
target_link_libraries(swaptext_logic PUBLIC texttools_common)

add_executable(swaptext ${CMAKE_CURRENT_LIST_DIR}/swaptext_main.cpp)
target_link_libraries(swaptext PRIVATE swaptext_logic)

if(DOSTOOLS_TESTS)
  dostools_test(text_common_test LABELS "swaptext;seektext"
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/text_common_test.cpp
    LIBS texttools_common testing)
  dostools_test(swaptext_test LABELS swaptext
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/swaptext_test.cpp
    LIBS swaptext_logic testing)
  dostools_test(swaptext_e2e_test LABELS swaptext
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/swaptext_e2e_test.cpp
    LIBS test_support testing)
  add_dependencies(swaptext_e2e_test swaptext)
endif()
