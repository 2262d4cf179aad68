add_library(texttools_common STATIC ${CMAKE_CURRENT_LIST_DIR}/text_common.cpp)
target_link_libraries(texttools_common PUBLIC platform)
