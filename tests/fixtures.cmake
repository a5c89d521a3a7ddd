# The fixture writers (data folders, chunked entries, motion containers, patch executables),
# shared by the native and the Windows tests, the fuzz targets and the benchmark.
add_library(linkpatch_fixtures STATIC
  ${CMAKE_CURRENT_LIST_DIR}/fault_patch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fixtures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/folder_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/streamed_folder.cpp
)
# The fixtures write patch blocks too (app/patch_block_writer.h).
target_link_libraries(linkpatch_fixtures PUBLIC linkpatch_app linkpatch_authoring)
