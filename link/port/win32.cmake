# The Windows backends of the port operations. Included by link/ when
# building for Windows, and by the Windows test programs.
include_guard(GLOBAL)

add_library(gyrotap_port_win32 STATIC ${CMAKE_CURRENT_LIST_DIR}/port_win32.cpp)
target_include_directories(gyrotap_port_win32 PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)

add_library(gyrotap_clock_win32 STATIC ${CMAKE_CURRENT_LIST_DIR}/clock_win32.cpp)
target_include_directories(gyrotap_clock_win32 PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)

add_library(gyrotap_log_file_win32 STATIC ${CMAKE_CURRENT_LIST_DIR}/log_file_win32.cpp)
target_include_directories(gyrotap_log_file_win32 PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
