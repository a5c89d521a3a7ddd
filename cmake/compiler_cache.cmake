# Every compile goes through ccache when it is installed (Debian's ccache; ./dev installs it), so
# a build that compiles what an earlier one did, in this clone or another, takes its objects
# from the cache. LINKPATCH_CCACHE=OFF compiles everything anew.
#
# The cache is keyed on paths relative to the source root (CCACHE_BASEDIR) and not on the build
# folder (CCACHE_NOHASHDIR): two clones, or a build folder made anew, share their objects. An
# object from the cache keeps the debugging information's build folder of the compile that made
# it; the file names in it are relative to that folder.
option(LINKPATCH_CCACHE "Compile through ccache when it is installed" ON)
find_program(LINKPATCH_CCACHE_PROGRAM ccache)
if(LINKPATCH_CCACHE AND LINKPATCH_CCACHE_PROGRAM)
  set(launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1
    ${LINKPATCH_CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
endif()
