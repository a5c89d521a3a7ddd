# Cross build for 32-bit Windows, the players' program (preset win32).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(LINKPATCH_MINGW i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
