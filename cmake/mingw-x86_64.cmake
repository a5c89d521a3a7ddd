# Cross build for 64-bit Windows, the second download (preset win64).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(LINKPATCH_MINGW x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
