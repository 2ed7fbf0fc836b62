# mingw-x86_64.cmake: cross-build for 64-bit Windows with MinGW-w64 (posix thread model). Its
# programs run only under a Wine with 64-bit support (Debian's wine64 beside wine32:i386), in a
# 64-bit prefix (tools/wine-env.sh start DIR win64); the emulator, tools/wine-env.sh, refuses a
# 64-bit program where the environment cannot run it, with a line that says why.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

get_filename_component(_cdx_tools "${CMAKE_CURRENT_LIST_DIR}/../tools" ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${_cdx_tools}/wine-env.sh)
