# Cross build for Windows with Debian's mingw-w64 (g++-mingw-w64-i686-posix or
# g++-mingw-w64-x86-64-posix, libz-mingw-w64-dev). The toolchain file of a preset names the
# target (LINKPATCH_MINGW, CMAKE_SYSTEM_PROCESSOR) and includes this one.
set(CMAKE_SYSTEM_NAME Windows)

# The POSIX-threads flavour of the compilers: its C++ library has std::mutex, which GoogleTest
# needs for the Windows build of the unit tests. Linked statically, it adds no DLL.
set(CMAKE_C_COMPILER ${LINKPATCH_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LINKPATCH_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${LINKPATCH_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${LINKPATCH_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The player gets one file: zlib goes into the executable, not beside it as a DLL.
set(ZLIB_USE_STATIC_LIBS ON)
