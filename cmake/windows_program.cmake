# The Windows programs' resources and linking, one recipe for the patcher and the authors' tool.
#
# Each program gets the drawn icon, the application manifest and a version resource filled from
# the project's version, and carries its C++ runtime and zlib inside: one file, needing only the
# DLLs every Windows has. The build writes no time stamp into the executable, so the same
# sources give the same bytes.

set(LINKPATCH_RESOURCES ${CMAKE_BINARY_DIR}/resources)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(LINKPATCH_MANIFEST_ARCHITECTURE amd64)
else()
  set(LINKPATCH_MANIFEST_ARCHITECTURE x86)
endif()
configure_file(${CMAKE_SOURCE_DIR}/app/resources/linkpatch.manifest.in
  ${LINKPATCH_RESOURCES}/linkpatch.manifest @ONLY)

find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_custom_command(OUTPUT ${LINKPATCH_RESOURCES}/linkpatch.ico
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/app/resources/make_icon.py
    ${LINKPATCH_RESOURCES}/linkpatch.ico
  DEPENDS ${CMAKE_SOURCE_DIR}/app/resources/make_icon.py
  COMMENT "Drawing the application icon")
add_custom_target(linkpatch_icon DEPENDS ${LINKPATCH_RESOURCES}/linkpatch.ico)

# A statically linked Windows program (the tests' helpers too).
function(linkpatch_static_windows_program target)
  target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++
    -Wl,--no-insert-timestamp)
endfunction()

# One of the programs we ship: `name` is its file name without .exe, `description` what the
# version resource calls it. Shipped without symbols: every patch made of the patcher carries it,
# and the static runtime's debugging sections more than double its size.
function(linkpatch_windows_program target name description)
  set(LINKPATCH_PROGRAM_NAME ${name})
  set(LINKPATCH_PROGRAM_DESCRIPTION ${description})
  set(rc ${LINKPATCH_RESOURCES}/${name}.rc)
  configure_file(${CMAKE_SOURCE_DIR}/app/resources/program.rc.in ${rc} @ONLY)
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS
    "${LINKPATCH_RESOURCES}/linkpatch.ico;${LINKPATCH_RESOURCES}/linkpatch.manifest")
  target_sources(${target} PRIVATE ${rc})
  target_include_directories(${target} PRIVATE $<$<COMPILE_LANGUAGE:RC>:${LINKPATCH_RESOURCES}>)
  add_dependencies(${target} linkpatch_icon)
  linkpatch_static_windows_program(${target})
  target_link_options(${target} PRIVATE -s)
endfunction()
