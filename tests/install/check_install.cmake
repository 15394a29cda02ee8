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

# Every file a user is promised.
set(expected
  bin/cutbox
  ${LIBDIR}/libcutbox.a
  ${LIBDIR}/cmake/cutbox/cutbox-config.cmake
  ${LIBDIR}/cmake/cutbox/cutbox-config-version.cmake
  ${LIBDIR}/cmake/cutbox/cutbox-targets.cmake
  include/cutbox/solver.h
  include/cutbox/files.h
  include/cutbox/objective_plugin.h
  share/man/man1/cutbox.1
  share/man/man5/cutbox.5
  share/doc/cutbox/examples/SYSIN.QPL
  share/doc/cutbox/examples/library_example.cpp
  share/doc/cutbox/examples/convex_bowl.cpp
  share/doc/cutbox/examples/plugin/convex_bowl.c)
foreach(file IN LISTS expected)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
if(NOT IS_DIRECTORY ${prefix}/bin OR NOT EXISTS ${prefix}/bin/cutbox)
  message(FATAL_ERROR "bin/cutbox missing")
endif()
# The example problem keeps its CR LF line ends byte for byte.
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${SOURCE_DIR}/examples/SYSIN.QPL
                        ${prefix}/share/doc/cutbox/examples/SYSIN.QPL RESULT_VARIABLE differs)
if(differs)
  message(FATAL_ERROR "the installed example problem differs from examples/SYSIN.QPL")
endif()

# The manual pages format without a warning: groff where it is installed,
# else man, else a check of their frame.
find_program(GROFF groff)
find_program(MAN man)
foreach(page share/man/man1/cutbox.1 share/man/man5/cutbox.5)
  if(GROFF)
    run("groff ${page}" ${GROFF} -man -Tutf8 -ww -z ${prefix}/${page})
  elseif(MAN)
    run("man -l ${page}" ${CMAKE_COMMAND} -E env MANPAGER=cat MANWIDTH=80 ${MAN} --warnings -l ${prefix}/${page})
  else()
    message(STATUS "neither groff nor man is installed: checking the frame of ${page} only")
    set(run_errors "")
    file(READ ${prefix}/${page} text)
    if(NOT text MATCHES "^\\.TH CUTBOX [15] " OR NOT text MATCHES "\n\\.SH NAME\n" OR NOT text MATCHES "\n\\.SH SEE ALSO\n")
      message(FATAL_ERROR "${page} lacks its .TH line, its NAME or its SEE ALSO section")
    endif()
  endif()
  if(NOT run_errors STREQUAL "")
    message(FATAL_ERROR "${page} formats with warnings:\n${run_errors}")
  endif()
endforeach()

# The installed program on the installed example problem, from the fixed paths.
file(MAKE_DIRECTORY ${SCRATCH}/run/DATA ${SCRATCH}/run/work)
file(COPY ${prefix}/share/doc/cutbox/examples/SYSIN.QPL DESTINATION ${SCRATCH}/run/DATA)
execute_process(COMMAND ${prefix}/bin/cutbox WORKING_DIRECTORY ${SCRATCH}/run/work
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET INPUT_FILE /dev/null)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the installed program ended with status ${rc}")
endif()
file(READ ${SCRATCH}/run/DATA/RESULT.QPL report)
if(NOT report MATCHES "FUNC\\.VALUE =   90\\.71336 ")
  message(FATAL_ERROR "the installed program's report lacks FUNC.VALUE = 90.71336:\n${report}")
endif()

# The library example against the installed header and archive, built as
# the manual page says, and through find_package(cutbox).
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
