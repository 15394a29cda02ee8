# Run by CTest as cmake -P: configures and builds the program with the plain
# function examples/convex_bowl.cpp as CUTBOX_OBJECTIVE_SOURCE, and checks
# that the configuration found the plain form, that the program names it
# (--version, the transcript, the JSON), that the program finds the
# bowl's optimum the user's guide states, and that its reports are those of
# the main build with the same objective as the plugin convex_bowl.so, line
# for line but for the clock.
cmake_policy(VERSION 3.25)
set(build ${SCRATCH}/build)
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH}/run)

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

run("configuring with the plain objective" ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -G ${GENERATOR}
    -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_C_COMPILER=${CC}
    -DCUTBOX_BUILD_TESTS=OFF -DCUTBOX_OBJECTIVE_SOURCE=${SOURCE_DIR}/examples/convex_bowl.cpp)
if(NOT run_output MATCHES "The objective \\(plain form\\): ")
  message(FATAL_ERROR "the configuration did not find the plain form:\n${run_output}")
endif()
run("building it" ${CMAKE_COMMAND} --build ${build} --target cutbox -j 8)
set(plain ${build}/app/cutbox)

# The program names the objective it was built with: --version, the
# transcript's first line and the JSON; a plugin's run names none.
set(named "objective: convex_bowl (built in, plain form)\n")
run("the plain build's --version" ${plain} --version)
if(NOT run_output MATCHES "^cutbox [0-9.]+\nobjective: convex_bowl \\(built in, plain form\\)\n$")
  message(FATAL_ERROR "--version does not name the plain objective:\n${run_output}")
endif()
run("the plain build, named" ${plain} --quiet --json ${SCRATCH}/run/named.json ${SOURCE_DIR}/examples/SYSIN.QPL
    ${SCRATCH}/run/named.qpl)
string(FIND "${run_output}" "${named}" at)
file(READ ${SCRATCH}/run/named.json json)
if(NOT at EQUAL 0 OR NOT json MATCHES "\"built_in_objective\": {\n    \"name\": \"convex_bowl\",\n    \"form\": \"plain\"\n  }")
  message(FATAL_ERROR "the transcript or the JSON does not name the plain objective:\n${run_output}\n${json}")
endif()
run("the plain build with the plugin" ${plain} --quiet --objective ${PLUGIN} ${SOURCE_DIR}/examples/SYSIN.QPL
    ${SCRATCH}/run/named.qpl)
string(FIND "${run_output}" "objective:" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "the transcript of a plugin's run names the built-in objective:\n${run_output}")
endif()

# A report's lines without their carriage returns (a regular expression
# does not match them) and without the time lines, the last two.
function(report_lines path variable)
  file(READ ${path} text)
  string(REPLACE "\r" "" text "${text}")
  string(REGEX REPLACE "PROGRAM STARTED AT [^\n]*\n    \\.\\.\\.FINISHED AT [^\n]*\n$" "" text "${text}")
  set(${variable} "${text}" PARENT_SCOPE)
endfunction()

# The worked example: the optimum (10, 0, 0) with 94, found by the search too.
foreach(mode search exact)
  set(flags --quiet)
  if(mode STREQUAL "exact")
    list(APPEND flags --exact)
  endif()
  run("the plain build, ${mode}" ${plain} ${flags} ${SOURCE_DIR}/examples/SYSIN.QPL ${SCRATCH}/run/${mode}.qpl)
  report_lines(${SCRATCH}/run/${mode}.qpl report)
  if(NOT report MATCHES "\n 1 +10 \n 2 +0 \n 3 +0 \n\nFUNC\\.VALUE =   94 \n")
    message(FATAL_ERROR "the plain build's ${mode} misses the bowl's optimum:\n${report}")
  endif()
endforeach()

# Generated problems and one whose points and values round: the plain build
# and the plugin give the same reports.
string(JOIN "\r\n" fractional_text "FRACTIONAL" 4 "No. XMINi XMAXi" "1 -1.5 4.5" "2 .25 3.3" "3 2 9.7" "4 -3.75 2.2"
       "No. Ki" "1 1" "2 .7" "3 -1.3" "4 2" "BALANCE A" 3.1 "RESOLUTION DELTA1" .01
       "FUNCTION TOLERANCE DELTA_FUNC" .001 "BAND DELTA2" ".05\r\n")
file(WRITE ${SCRATCH}/run/fractional.QPL "${fractional_text}")
foreach(problem "fractional" "6;11" "12;5;--narrow")
  set(name ${problem})
  if(NOT problem STREQUAL "fractional")
    list(GET problem 0 m)
    list(GET problem 1 seed)
    set(name m${m}_s${seed})
    # Straight to the file: a captured output loses its carriage returns.
    execute_process(COMMAND ${MAKE_PROBLEM} ${problem} OUTPUT_FILE ${SCRATCH}/run/${name}.QPL RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "the generator failed on ${problem}")
    endif()
  endif()
  foreach(mode "" "--exact" "--verify")
    run("the plain build on ${name} ${mode}" ${plain} --quiet ${mode} ${SCRATCH}/run/${name}.QPL ${SCRATCH}/run/plain.qpl)
    run("the plugin on ${name} ${mode}" ${PROGRAM} --quiet ${mode} --objective ${PLUGIN}
        ${SCRATCH}/run/${name}.QPL ${SCRATCH}/run/plugin.qpl)
    report_lines(${SCRATCH}/run/plain.qpl plain_report)
    report_lines(${SCRATCH}/run/plugin.qpl plugin_report)
    if(NOT plain_report MATCHES "\nFUNC\\.VALUE = " OR NOT plain_report STREQUAL plugin_report)
      message(FATAL_ERROR "on ${name} ${mode} the plain build reports\n${plain_report}\nand the plugin\n${plugin_report}")
    endif()
  endforeach()
endforeach()
