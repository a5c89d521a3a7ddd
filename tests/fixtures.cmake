# The fixture writers, one library per layer whose tests use them, so that a layer's tests reach
# nothing above it: the platform layer's (temporary folders, whole files, a filling disk), the
# archive layer's (data folders, chunked entries, motion containers, through authoring/), and the
# rest (patch blocks and executables, the fault tests' folder and checks, streamed folders), shared
# by the native and the Windows tests, the fuzz targets and the benchmark.
add_library(linkpatch_platform_fixtures STATIC ${CMAKE_CURRENT_LIST_DIR}/platform_fixtures.cpp)
target_link_libraries(linkpatch_platform_fixtures PUBLIC linkpatch_platform)
add_library(linkpatch_archive_fixtures STATIC ${CMAKE_CURRENT_LIST_DIR}/archive_fixtures.cpp)
target_link_libraries(linkpatch_archive_fixtures PUBLIC linkpatch_platform_fixtures
  linkpatch_archive linkpatch_authoring)
add_library(linkpatch_fixtures STATIC
  ${CMAKE_CURRENT_LIST_DIR}/fault_patch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fixtures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/folder_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/streamed_folder.cpp
)
# The fixtures write patch blocks too (app/patch_block_writer.h).
target_link_libraries(linkpatch_fixtures PUBLIC linkpatch_archive_fixtures linkpatch_app)
# The documents' schema check runs Debian's validator beside the native end-to-end suites only.
if(NOT WIN32)
  target_sources(linkpatch_fixtures PRIVATE ${CMAKE_CURRENT_LIST_DIR}/json_schema_check.cpp)
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/json_schema_check.cpp PROPERTIES
    COMPILE_DEFINITIONS LINKPATCH_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endif()
