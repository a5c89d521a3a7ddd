# The Windows suites, the tests labelled windows of the native build (ctest --preset windows):
# both Windows builds made and checked from the outside, then the build of this machine's road
# (tests/win32/wine_road.sh) under wine: its unit tests as a Windows program, the end-to-end
# suite against its patcher (the native tool making the patches), and the tool's part once more
# against its own tool. tests/win32/wine_stage.sh does each step; included by tests/CMakeLists.txt
# after the end-to-end programs.
set(stage bash ${CMAKE_SOURCE_DIR}/tests/win32/wine_stage.sh)
set(state ${CMAKE_BINARY_DIR}/windows)

# The builds: they take many minutes on two cores, so the bound is wide.
add_test(NAME windows.build COMMAND ${stage} build ${state})
set_tests_properties(windows.build PROPERTIES FIXTURES_SETUP windows_build TIMEOUT 7200)
add_test(NAME windows.programs_x86
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/win32/exe_test.sh x86 ${CMAKE_SOURCE_DIR}/build/win32)
add_test(NAME windows.programs_x64
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/win32/exe_test.sh x64 ${CMAKE_SOURCE_DIR}/build/win64)
set_tests_properties(windows.programs_x86 windows.programs_x64 PROPERTIES
  FIXTURES_REQUIRED windows_build TIMEOUT 600)

# One wine prefix and one wineserver for every test that runs a Windows program.
add_test(NAME windows.wine_start COMMAND ${stage} start ${state})
add_test(NAME windows.wine_stop COMMAND ${stage} stop ${state})
set_tests_properties(windows.wine_start PROPERTIES FIXTURES_SETUP windows_wine
  FIXTURES_REQUIRED windows_build TIMEOUT 900)
set_tests_properties(windows.wine_stop PROPERTIES FIXTURES_CLEANUP windows_wine TIMEOUT 120)

# The step bounds the run itself (1800 s) and says so; this bound is only the step's.
add_test(NAME windows.unit_tests COMMAND ${stage} unit ${state})
set_tests_properties(windows.unit_tests PROPERTIES FIXTURES_REQUIRED windows_wine TIMEOUT 1900)
set_tests_properties(windows.build windows.programs_x86 windows.programs_x64 windows.wine_start
  windows.wine_stop windows.unit_tests PROPERTIES LABELS windows)

# The end-to-end programs once more, each case a test: windows:CASE against the Windows patcher
# (with the native tool), windows_tool:CASE the tool's cases against the Windows tool as well.
# A Windows console program in text mode ends its lines with "\r\n" (LINKPATCH_CRLF).
foreach(suite linkpatch_e2e_tests linkpatch_cli_e2e_tests linkpatch_tool_e2e_tests)
  gtest_discover_tests(${suite} TEST_PREFIX "windows:" TEST_LIST ${suite}_windows
    DISCOVERY_TIMEOUT 60 PROPERTIES LABELS windows FIXTURES_REQUIRED windows_wine
    TIMEOUT ${LINKPATCH_RUN_TIMEOUT})
endforeach()
gtest_discover_tests(linkpatch_tool_e2e_tests TEST_PREFIX "windows_tool:"
  TEST_LIST linkpatch_tool_e2e_tests_windows_tool DISCOVERY_TIMEOUT 60
  PROPERTIES LABELS windows FIXTURES_REQUIRED windows_wine TIMEOUT ${LINKPATCH_RUN_TIMEOUT})
# Their environment is set once ctest has read the discovered cases (the lists above): a list
# of variables cannot pass through gtest_discover_tests' PROPERTIES.
set(patcher "LINKPATCH_STUB=${state}/bin/linkpatch.exe;LINKPATCH_RUNNER=${state}/wine;LINKPATCH_CRLF=1")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/windows_environment.cmake
  "foreach(suite linkpatch_e2e_tests linkpatch_cli_e2e_tests linkpatch_tool_e2e_tests)\n"
  "  if(\${suite}_windows)\n"
  "    set_tests_properties(\${\${suite}_windows} PROPERTIES ENVIRONMENT [==[${patcher}]==])\n"
  "  endif()\n"
  "endforeach()\n"
  "if(linkpatch_tool_e2e_tests_windows_tool)\n"
  "  set_tests_properties(\${linkpatch_tool_e2e_tests_windows_tool} PROPERTIES ENVIRONMENT\n"
  "    [==[${patcher};LINKPATCH_TOOL=${state}/bin/linkpatch-tool.exe]==])\n"
  "endif()\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES
  ${CMAKE_CURRENT_BINARY_DIR}/windows_environment.cmake)
