# Run by CTest as cmake -P: makes the Debian package of the build with cpack
# into SCRATCH, unpacks it and checks its files as an installed tree under
# /usr; lintian, where it is installed, must find no error and no warning.
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})

set(config_args "")
if(CONFIG)
  set(config_args -C ${CONFIG})
endif()
execute_process(COMMAND ${CPACK} -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${SCRATCH}/out ${config_args}
                RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(GLOB packages ${SCRATCH}/out/cutbox_${VERSION}_*.deb)
list(LENGTH packages count)
if(failed OR NOT count EQUAL 1)
  message(FATAL_ERROR "cpack made no package cutbox_${VERSION}_*.deb (${failed}):\n${out}\n${err}")
endif()

# Every file in /usr, under the library directory of the build.
execute_process(COMMAND ${DPKG_DEB} -c ${packages} OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "\\./[^\n]*" paths "${listing}")
foreach(path IN LISTS paths)
  if(NOT path MATCHES "^\\./(usr/.*)?$")
    message(FATAL_ERROR "the package holds ${path}, outside /usr")
  endif()
endforeach()
if(MULTIARCH AND NOT listing MATCHES " \\./usr/lib/${MULTIARCH}/libcutbox\\.a\n")
  message(FATAL_ERROR "the package lacks /usr/lib/${MULTIARCH}/libcutbox.a:\n${listing}")
endif()

execute_process(COMMAND ${DPKG_DEB} -x ${packages} ${SCRATCH}/root COMMAND_ERROR_IS_FATAL ANY)
include(${CMAKE_CURRENT_LIST_DIR}/installed_files.cmake)
cutbox_check_installed_files(${SCRATCH}/root/usr /usr ${LIBDIR})

find_program(LINTIAN lintian)
if(LINTIAN)
  execute_process(COMMAND ${LINTIAN} ${packages} OUTPUT_VARIABLE findings ERROR_QUIET)
  string(REGEX MATCHALL "(^|\n)[EW]: [^\n]*" faults "${findings}")
  if(faults)
    message(FATAL_ERROR "lintian finds:\n${findings}")
  endif()
else()
  message(STATUS "lintian is not installed: the package is not linted")
endif()
