# What the authors' tool tells an author, the guides' examples and the demo, each run against
# the built programs on generated sample folders.

add_executable(linkpatch_author_e2e_tests author_e2e_test.cpp patcher_runner.cpp tool_runner.cpp)
target_link_libraries(linkpatch_author_e2e_tests PRIVATE linkpatch_fixtures GTest::gtest_main)
target_compile_definitions(linkpatch_author_e2e_tests PRIVATE
  LINKPATCH_BINARY="$<TARGET_FILE:linkpatch>" LINKPATCH_TOOL="$<TARGET_FILE:linkpatch-tool>")
add_dependencies(linkpatch_author_e2e_tests linkpatch linkpatch-tool)
gtest_discover_tests(linkpatch_author_e2e_tests DISCOVERY_TIMEOUT 60
  PROPERTIES LABELS e2e_tool TIMEOUT ${LINKPATCH_RUN_TIMEOUT})

# The demo of ./dev demo, start to end.
add_test(NAME demo COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/demo.sh
  $<TARGET_FILE_DIR:linkpatch-tool>)
set_tests_properties(demo PROPERTIES LABELS docs TIMEOUT 600)
