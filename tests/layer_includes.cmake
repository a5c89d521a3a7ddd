# Checks that every #include of ours goes down the layers, never up:
#   cmake -DSOURCE_DIR=<source root> -P tests/layer_includes.cmake
# Prints each include against the rule, and fails when one is not a known exception (below).
# (The test layer_includes runs it on the sources, layer_includes_catches on a small tree made
# to break each rule.)
cmake_minimum_required(VERSION 3.25)

# The rule: the folders whose headers each layer's code may name, its own first.
set(layers platform archive app authoring tools)
set(may_include_platform platform)
set(may_include_archive archive platform)
set(may_include_app app archive platform)
set(may_include_authoring authoring archive platform)
set(may_include_tools tools app authoring archive platform)
# A layer's tests (its *_test.cpp files) may name what its code may, the writers of data folders
# (authoring) where these rest on nothing above the layer, and the helpers in tests/ that name
# nothing more themselves: the tests of platform/ and archive/ reach nothing above their layer.
set(helper_layers authoring)
# The programs' tests, the fuzzers and the benchmark name every layer; no layer names them.
set(may_include_tests ${layers} tests)
set(may_include_fuzz ${layers} tests fuzz)
set(may_include_bench ${layers} tests bench)
set(folders ${layers} tests fuzz bench)

# Known exceptions, "FILE -> INCLUDED", to remove as each is fixed: the test helpers in
# tests/fixtures.h name app/ (and authoring/) for everyone, and one test of platform/ names the
# archive. An exception that no longer occurs is reported; nothing else may be added here.
if(NOT DEFINED EXCEPTIONS)
  set(EXCEPTIONS
    "archive/archive_file_test.cpp -> tests/fixtures.h"
    "archive/chunked_reader_test.cpp -> tests/fixtures.h"
    "archive/entry_expansion_test.cpp -> tests/fixtures.h"
    "archive/folder_archives_test.cpp -> tests/fixtures.h"
    "archive/motion_locator_test.cpp -> tests/fixtures.h"
    "platform/file_test.cpp -> tests/fixtures.h"
    "platform/overlay_file_system_test.cpp -> archive/archive_file.h"
    "platform/overlay_file_system_test.cpp -> tests/fixtures.h"
  )
endif()

if(NOT IS_DIRECTORY "${SOURCE_DIR}")
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<source root> -P layer_includes.cmake")
endif()

set(patterns)
foreach(folder ${folders})
  list(APPEND patterns ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.c
    ${SOURCE_DIR}/${folder}/*.cpp)
endforeach()
file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${patterns})
list(SORT files)

# includes_<file>: the headers of ours it names, as written (from the source root).
set(unnamed)
foreach(file ${files})
  file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  set(names)
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" name "${line}")
    list(APPEND names "${name}")
  endforeach()
  set(includes_${file} ${names})
endforeach()

function(folder_of path out)
  string(REGEX MATCH "^[^/]+" folder "${path}")
  set(${out} ${folder} PARENT_SCOPE)
endfunction()

# reach_<helper>: the layers' headers a file of tests/ names, itself or through the other files of
# tests/ it names, as "HEADER|FILE" (FILE: the one naming it).
function(reach helper)
  if(DEFINED reach_${helper} OR helper IN_LIST visiting)
    return()
  endif()
  list(APPEND visiting ${helper})
  set(reached)
  foreach(name ${includes_${helper}})
    folder_of(${name} folder)
    if(folder IN_LIST layers)
      list(APPEND reached "${name}|${helper}")
    elseif(folder STREQUAL "tests" AND DEFINED includes_${name})
      reach(${name})
      list(APPEND reached ${reach_${name}})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES reached)
  set(reach_${helper} "${reached}" PARENT_SCOPE)
endfunction()

set(violations)
set(known)
macro(against file name why)
  if("${file} -> ${name}" IN_LIST EXCEPTIONS)
    list(APPEND known "${file} -> ${name}")
  else()
    list(APPEND violations "${file}: #include \"${name}\" ${why}")
  endif()
endmacro()

foreach(file ${files})
  folder_of(${file} layer)
  set(test OFF)
  if(layer IN_LIST layers AND file MATCHES "_test\\.(cpp|h)$")
    set(test ON)
  endif()
  set(allowed ${may_include_${layer}})
  if(test)
    foreach(helper ${helper_layers})
      set(fits ON)
      foreach(below ${may_include_${helper}})
        if(NOT below STREQUAL helper AND NOT below IN_LIST allowed)
          set(fits OFF)
        endif()
      endforeach()
      if(fits)
        list(APPEND allowed ${helper})
      endif()
    endforeach()
  endif()
  foreach(name ${includes_${file}})
    folder_of(${name} folder)
    if(NOT name MATCHES "^[a-z0-9_]+/[^.][^/]*(/[^./][^/]*)*$" OR NOT folder IN_LIST folders)
      against(${file} ${name} "names no folder of ours: headers are named from the source root")
    elseif(folder IN_LIST allowed)
    elseif(test AND folder STREQUAL "tests")
      if(DEFINED includes_${name})
        reach(${name})
        set(beyond)
        foreach(reached ${reach_${name}})
          string(REPLACE "|" ";" reached "${reached}")
          list(GET reached 0 header)
          list(GET reached 1 through)
          folder_of(${header} reached_folder)
          if(NOT reached_folder IN_LIST allowed)
            if(NOT through STREQUAL name)
              string(APPEND header " (through ${through})")
            endif()
            list(APPEND beyond "${header}")
          endif()
        endforeach()
        if(beyond)
          list(JOIN beyond ", " beyond)
          against(${file} ${name} "reaches above ${layer}/'s tests: ${beyond}")
        endif()
      endif()
    elseif(layer IN_LIST layers AND NOT folder IN_LIST layers)
      against(${file} ${name} "is test code, which ${layer}/ never names")
    else()
      list(JOIN allowed ", " names_allowed)
      against(${file} ${name} "goes against the layers: ${layer}/ may name ${names_allowed}")
    endif()
  endforeach()
endforeach()

list(REMOVE_DUPLICATES known)
foreach(exception ${EXCEPTIONS})
  if(exception IN_LIST known)
    message(STATUS "known exception, still to fix: ${exception}")
  else()
    message(STATUS "fixed, remove it from the exceptions in layer_includes.cmake: ${exception}")
  endif()
endforeach()
list(LENGTH files count)
if(violations)
  foreach(violation ${violations})
    message(NOTICE "${violation}")
  endforeach()
  list(LENGTH violations against)
  message(FATAL_ERROR "${against} #include lines against the layers "
    "(tools -> app -> archive -> platform; authoring -> archive)")
endif()
message(STATUS "${count} files: every #include goes down the layers")
