# The Windows backends of the port operations. Included by link/ when
# building for Windows (after its targets gyrotap_link_api and
# gyrotap_link_protocol), and by the Windows test programs.
include_guard(GLOBAL)

add_library(gyrotap_port_win32 STATIC ${CMAKE_CURRENT_LIST_DIR}/port_win32.cpp)
target_link_libraries(gyrotap_port_win32 PUBLIC gyrotap_link_api PRIVATE gyrotap_link_protocol)

add_library(gyrotap_clock_win32 STATIC ${CMAKE_CURRENT_LIST_DIR}/clock_win32.cpp)
target_link_libraries(gyrotap_clock_win32 PUBLIC gyrotap_link_api)

add_library(gyrotap_log_file_win32 STATIC ${CMAKE_CURRENT_LIST_DIR}/log_file_win32.cpp)
target_link_libraries(gyrotap_log_file_win32 PUBLIC gyrotap_link_api)
