# Run by CTest as cmake -P: configures the project (the configuration only)
# with a CUTBOX_OBJECTIVE_SOURCE in neither form, a plain function of the
# wrong signature, and checks that the configuration stops and names both.
cmake_policy(VERSION 3.25)
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
file(WRITE ${SCRATCH}/bad.cpp "float objective(const float* x, int n) { return n > 0 ? x[0] : 0; }\n")
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${SCRATCH}/build -G ${GENERATOR}
                -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_C_COMPILER=${CC} -DCUTBOX_BUILD_TESTS=OFF
                -DCUTBOX_OBJECTIVE_SOURCE=${SCRATCH}/bad.cpp
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0)
  message(FATAL_ERROR "the configuration took a source in neither form:\n${out}")
endif()
# The message as CMake wraps and indents it, every run of blanks and line ends one blank.
string(REGEX REPLACE "[ \n]+" " " said "${err}")
foreach(expected
    "CUTBOX_OBJECTIVE_SOURCE ${SCRATCH}/bad.cpp defines the objective in neither form"
    "the plain form: float objective(std::span<const float> x)"
    "the supplier form: cutbox::single cutbox::OBJECTIVE(cutbox::ArgSupplier& args)"
    "${SCRATCH}/build/objective-form/plain_check.log")
  string(FIND "${said}" "${expected}" at)
  if(at LESS 0)
    message(FATAL_ERROR "the configuration's message lacks '${expected}':\n${err}")
  endif()
endforeach()
