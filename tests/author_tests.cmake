# What the authors' tool tells an author, the guides' examples and the demo, each run against
# the built programs on generated sample folders.

add_executable(linkpatch_author_e2e_tests author_e2e_test.cpp patcher_runner.cpp tool_runner.cpp)
target_link_libraries(linkpatch_author_e2e_tests PRIVATE linkpatch_fixtures GTest::gtest_main)
target_compile_definitions(linkpatch_author_e2e_tests PRIVATE
  LINKPATCH_BINARY="$<TARGET_FILE:linkpatch>" LINKPATCH_TOOL="$<TARGET_FILE:linkpatch-tool>")
add_dependencies(linkpatch_author_e2e_tests linkpatch linkpatch-tool)
gtest_discover_tests(linkpatch_author_e2e_tests DISCOVERY_TIMEOUT 60
  PROPERTIES LABELS e2e_tool TIMEOUT ${LINKPATCH_RUN_TIMEOUT})

# Each guide's examples (tests/doc_examples.py says how they are marked), run in order in a
# folder of their own with the built programs first on PATH. They check the guides, not the
# programs, so the sanitized build leaves them out: its programs, started from the interpreter's
# shell, stop at ASan's check of the libraries' order before they run.
if(NOT LINKPATCH_SANITIZE)
  foreach(guide players mod-managers authors format)
    add_test(NAME docs.${guide} COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/doc_examples.py
      ${CMAKE_SOURCE_DIR}/docs/${guide}.md $<TARGET_FILE_DIR:linkpatch-tool>)
    set_tests_properties(docs.${guide} PROPERTIES LABELS docs TIMEOUT 600)
  endforeach()
endif()

# The demo of ./dev demo, start to end.
add_test(NAME demo COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/demo.sh
  $<TARGET_FILE_DIR:linkpatch-tool>)
set_tests_properties(demo PROPERTIES LABELS docs TIMEOUT 600)
