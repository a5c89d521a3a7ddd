# The Debian libraries the layers use, each as a target to link.
#
# A cross build (mingw) takes zlib from the cross compiler's own tree (libz-mingw-w64-dev, see
# mingw.cmake), and the two header-only libraries from copies in the build tree: the cross
# compiler must see those headers alone, not the rest of the build machine's /usr/include.

find_package(ZLIB REQUIRED)

# XXH3 from Debian's libxxhash-dev, found through its pkg-config file and compiled in from its
# header alone (app/patch/content_hash.cpp), so no program links a library for it, not even the native
# ones: the Linux programs of the release need nothing beyond what every Linux has.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LINKPATCH_XXHASH REQUIRED libxxhash>=0.8)  # sets LINKPATCH_XXHASH_INCLUDEDIR
if(NOT EXISTS ${LINKPATCH_XXHASH_INCLUDEDIR}/xxhash.h)
  message(FATAL_ERROR "libxxhash.pc names ${LINKPATCH_XXHASH_INCLUDEDIR}, which holds no xxhash.h")
endif()
configure_file(${LINKPATCH_XXHASH_INCLUDEDIR}/xxhash.h ${CMAKE_BINARY_DIR}/xxhash/xxhash.h
  COPYONLY)
add_library(linkpatch_xxhash INTERFACE)
target_include_directories(linkpatch_xxhash SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/xxhash)

# JSON from Debian's nlohmann-json3-dev, header-only: the run's document (app/run/run_report_json.h),
# for the patcher's --json and the tool's. A native build takes the package's own target.
add_library(linkpatch_json INTERFACE)
if(CMAKE_CROSSCOMPILING)
  find_path(LINKPATCH_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include /usr/local/include
    NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  file(COPY ${LINKPATCH_JSON_INCLUDE}/nlohmann DESTINATION ${CMAKE_BINARY_DIR}/nlohmann_json)
  target_include_directories(linkpatch_json SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/nlohmann_json)
else()
  find_package(nlohmann_json 3.9 REQUIRED GLOBAL)  # the tests read the documents too
  target_link_libraries(linkpatch_json INTERFACE nlohmann_json::nlohmann_json)
endif()
