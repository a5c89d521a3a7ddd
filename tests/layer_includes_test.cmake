# Runs layer_includes.cmake on a small tree that breaks each of its rules once, beside includes
# it allows, and checks that it fails naming exactly the lines against the rule:
#   cmake -DWORK_DIR=<empty folder to use> -P tests/layer_includes_test.cmake
cmake_minimum_required(VERSION 3.25)

set(tree ${WORK_DIR}/tree)
file(REMOVE_RECURSE ${tree})
function(source path)
  list(TRANSFORM ARGN PREPEND "#include \"")
  list(TRANSFORM ARGN APPEND "\"\n")
  string(JOIN "" text ${ARGN})
  file(WRITE ${tree}/${path} "// ${path}\n${text}")
endfunction()

# Allowed: down the layers, a layer's tests using authoring where it rests on nothing above them,
# test helpers that reach no higher, the programs' tests naming anything.
source(platform/file.h)
source(platform/file.cpp platform/file.h)
source(archive/index.h platform/file.h)
source(app/run/run.h archive/index.h platform/file.h)
source(authoring/folder.h archive/index.h)
source(tools/tool.h app/run/run.h authoring/folder.h archive/index.h platform/file.h)
source(tests/low_helper.h platform/file.h)
source(tests/helper.h tests/deep_helper.h)
source(tests/deep_helper.h app/run/run.h)
source(platform/file_test.cpp platform/file.h tests/low_helper.h)
source(archive/index_test.cpp archive/index.h authoring/folder.h tests/low_helper.h)
source(app/run/run_test.cpp app/run/run.h tests/helper.h)
source(tests/e2e_test.cpp tools/tool.h tests/helper.h)
source(fuzz/target.cpp app/run/run.h tests/helper.h fuzz/support.h)
source(fuzz/support.h)
source(bench/bench.cpp tools/tool.h tests/helper.h)
# app/'s rooms: down their direction (patch <- change <- receipts <- run <- program); a room's
# tests name any room.
source(app/patch/data.h platform/file.h)
source(app/change/journal.h app/patch/data.h)
source(app/receipts/store.h app/change/journal.h app/patch/data.h)
source(app/run/run.cpp app/run/run.h app/receipts/store.h app/change/journal.h)
source(app/program/main.cpp app/run/run.h app/receipts/store.h app/patch/data.h)
source(app/patch/data_test.cpp app/patch/data.h app/run/run.h)
# Against the rule, each once.
source(platform/up.h archive/index.h)
source(archive/up.cpp app/run/run.h)
source(app/run/sideways.cpp tools/tool.h authoring/folder.h)
source(authoring/up.cpp app/run/run.h)
source(platform/seam.cpp tests/low_helper.h)
source(platform/up_test.cpp authoring/folder.h)
source(archive/helper_test.cpp tests/helper.h)
source(app/run/relative.cpp ../archive/index.h index.h)
source(bench/other.cpp fuzz/support.h)
source(app/patch/up.cpp app/receipts/store.h)
source(app/change/flat.cpp app/flat.h)
source(app/flat.h)
# A known exception, and one that no longer occurs.
source(archive/known.cpp app/run/run.h)

execute_process(
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree}
    "-DEXCEPTIONS=archive/known.cpp -> app/run/run.h;platform/gone.cpp -> app/run/run.h"
    -P ${CMAKE_CURRENT_LIST_DIR}/layer_includes.cmake
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)

set(expected
  "platform/up.h: #include \"archive/index.h\" goes against the layers"
  "archive/up.cpp: #include \"app/run/run.h\" goes against the layers"
  "app/run/sideways.cpp: #include \"tools/tool.h\" goes against the layers"
  "app/run/sideways.cpp: #include \"authoring/folder.h\" goes against the layers"
  "authoring/up.cpp: #include \"app/run/run.h\" goes against the layers"
  "platform/seam.cpp: #include \"tests/low_helper.h\" is test code"
  "platform/up_test.cpp: #include \"authoring/folder.h\" goes against the layers"
  "archive/helper_test.cpp: #include \"tests/helper.h\" reaches above archive/'s tests: app/run/run.h (through tests/deep_helper.h)"
  "app/run/relative.cpp: #include \"../archive/index.h\" names no folder of ours"
  "app/run/relative.cpp: #include \"index.h\" names no folder of ours"
  "bench/other.cpp: #include \"fuzz/support.h\" goes against the layers"
  "app/patch/up.cpp: #include \"app/receipts/store.h\" goes against app/'s rooms: app/patch/ may name patch"
  "app/change/flat.cpp: #include \"app/flat.h\" names no room of app/"
  "known exception, still to fix: archive/known.cpp -> app/run/run.h"
  "fixed, remove it from the exceptions in layer_includes.cmake: platform/gone.cpp -> app/run/run.h"
  "13 #include lines against the layers"
)
set(failures)
if(status EQUAL 0)
  list(APPEND failures "the check passed")
endif()
foreach(line ${expected})
  string(FIND "${output}" "${line}" at)
  if(at EQUAL -1)
    list(APPEND failures "missing: ${line}")
  endif()
endforeach()
if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "layer_includes.cmake on ${tree}:\n${text}\n-- its output:\n${output}")
endif()
message(STATUS "layer_includes.cmake names every include against the rule, and only those")
