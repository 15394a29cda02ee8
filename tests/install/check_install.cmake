# Run by CTest as cmake -P: installs the build into SCRATCH/prefix and checks
# what a user of the installed tree relies on.
set(prefix ${SCRATCH}/prefix)
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
  set(run_errors "${err}" PARENT_SCOPE)
endfunction()

set(config_args "")
if(CONFIG)
  set(config_args --config ${CONFIG})
endif()
run("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} ${config_args})

# The library where the system keeps libraries: lib/<multiarch> on Debian.
if(MULTIARCH AND NOT LIBDIR STREQUAL "lib/${MULTIARCH}")
  message(FATAL_ERROR "the library is installed in ${LIBDIR}, not in the multiarch lib/${MULTIARCH}")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/installed_files.cmake)
cutbox_check_installed_files(${prefix} ${prefix} ${LIBDIR})

# The installed program on the installed example problem, from the fixed paths.
file(MAKE_DIRECTORY ${SCRATCH}/run/DATA ${SCRATCH}/run/work)
file(COPY ${prefix}/share/doc/cutbox/examples/SYSIN.QPL DESTINATION ${SCRATCH}/run/DATA)
execute_process(COMMAND ${prefix}/bin/cutbox WORKING_DIRECTORY ${SCRATCH}/run/work
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET INPUT_FILE /dev/null)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the installed program ended with status ${rc}")
endif()
# The test objective's value at the example's optimum; a build configured
# with an objective of its own has to report a value.
set(value "90\\.71336 ")
if(NOT TEST_OBJECTIVE)
  set(value "")
endif()
file(READ ${SCRATCH}/run/DATA/RESULT.QPL report)
if(NOT report MATCHES "FUNC\\.VALUE =   ${value}")
  message(FATAL_ERROR "the installed program's report lacks FUNC.VALUE = ${value}:\n${report}")
endif()

# The installed generator's problem, solved by the installed program.
execute_process(COMMAND ${prefix}/bin/cutbox-make-problem 4 2 OUTPUT_FILE ${SCRATCH}/run/generated.qpl
                COMMAND_ERROR_IS_FATAL ANY)
run("the installed program on a generated problem" ${prefix}/bin/cutbox --quiet ${SCRATCH}/run/generated.qpl
    ${SCRATCH}/run/generated-result.qpl)
file(READ ${SCRATCH}/run/generated-result.qpl report)
if(NOT report MATCHES "^M = +4 .*\nFUNC\\.VALUE = ")
  message(FATAL_ERROR "the report on the generated problem lacks M = 4 or FUNC.VALUE:\n${report}")
endif()

# The library holds the run and its layers only: none of the command line's
# own code (its options and usage, signal handling, the JSON writer, the
# console and its terminal and transcript views) is defined in the archive.
find_program(NM nm REQUIRED)
run("listing the library's symbols" ${NM} -C --defined-only ${prefix}/${LIBDIR}/libcutbox.a)
foreach(symbol parse_options usage_text version_text SignalStop ignore_lost_output_signals json_result JsonFile
               TerminalView TranscriptView make_console_view examine_console StandardOutput fill_closed_standard_streams
               make_progress_line)
  if(run_output MATCHES "[^A-Za-z_]cutbox::${symbol}[^A-Za-z_]")
    message(FATAL_ERROR "the installed library defines the command line's cutbox::${symbol}")
  endif()
endforeach()

# The library example against the installed header and archive alone, built
# as the manual page says, and through find_package(cutbox).
set(example ${prefix}/share/doc/cutbox/examples/library_example.cpp)
run("compiling the library example" ${CXX} -std=c++20 -I${prefix}/include ${example}
    -L${prefix}/${LIBDIR} -lcutbox -pthread -o ${SCRATCH}/library_example)
run("the library example" ${SCRATCH}/library_example)
if(NOT run_output MATCHES "the search found the best vertex")
  message(FATAL_ERROR "the library example says:\n${run_output}")
endif()

file(WRITE ${SCRATCH}/consumer/CMakeLists.txt
  "cmake_minimum_required(VERSION 3.25)\n"
  "project(consumer CXX)\n"
  "find_package(cutbox 1 REQUIRED)\n"
  "add_executable(library_example ${example})\n"
  "target_link_libraries(library_example PRIVATE cutbox::cutbox)\n")
run("configuring a project that finds cutbox" ${CMAKE_COMMAND} -S ${SCRATCH}/consumer -B ${SCRATCH}/consumer/build
    -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix})
run("building it" ${CMAKE_COMMAND} --build ${SCRATCH}/consumer/build)
run("its library example" ${SCRATCH}/consumer/build/library_example)

# The example plugin against the installed header, built as its comment says,
# and run by the installed program on the installed example problem.
run("building the example plugin" ${CC} -std=c99 -O2 -fPIC -shared -ffp-contract=off -I${prefix}/include
    ${prefix}/share/doc/cutbox/examples/plugin/convex_bowl.c -o ${SCRATCH}/convex_bowl.so)
run("the installed program with the plugin" ${prefix}/bin/cutbox --quiet --exact --objective ${SCRATCH}/convex_bowl.so
    ${prefix}/share/doc/cutbox/examples/SYSIN.QPL ${SCRATCH}/bowl.qpl)
file(READ ${SCRATCH}/bowl.qpl report)
if(NOT report MATCHES "FUNC\\.VALUE =   94 ")
  message(FATAL_ERROR "the installed program with the example plugin reports:\n${report}")
endif()
