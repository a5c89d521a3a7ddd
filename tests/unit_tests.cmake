# The unit tests, beside their modules; one list for the native and the Windows builds.
set(LINKPATCH_UNIT_TEST_SOURCES
  ${CMAKE_SOURCE_DIR}/platform/app_test.cpp
  ${CMAKE_SOURCE_DIR}/platform/file_test.cpp
  ${CMAKE_SOURCE_DIR}/platform/utf8_test.cpp
  ${CMAKE_SOURCE_DIR}/platform/memory_file_system_test.cpp
  ${CMAKE_SOURCE_DIR}/platform/overlay_file_system_test.cpp
  ${CMAKE_SOURCE_DIR}/archive/archive_file_test.cpp
  ${CMAKE_SOURCE_DIR}/archive/chunked_reader_test.cpp
  ${CMAKE_SOURCE_DIR}/archive/entry_expansion_test.cpp
  ${CMAKE_SOURCE_DIR}/archive/motion_locator_test.cpp
  ${CMAKE_SOURCE_DIR}/app/check_section_test.cpp
  ${CMAKE_SOURCE_DIR}/app/journal_test.cpp
  ${CMAKE_SOURCE_DIR}/app/patch_block_writer_test.cpp
  ${CMAKE_SOURCE_DIR}/app/patch_data_test.cpp
  ${CMAKE_SOURCE_DIR}/app/patch_run_test.cpp
)
