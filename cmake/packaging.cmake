# The Debian package: `cpack` in the build directory (or the target
# "package") gives cutbox_<version>_<arch>.deb with everything that
# `cmake --install` installs: the program and the problem generator, the
# library and its header, the manual pages, the documents, the copyright file
# and the examples.  Package a Release build (the preset "release"): the
# archive of a build with debugging information is large.
include(GNUInstallDirs)
set(CUTBOX_PACKAGE_MAINTAINER "cutbox maintainers <maintainers@cutbox.example>"
    CACHE STRING "Maintainer named in the Debian package")

# The copyright file in Debian's machine-readable form, where Debian looks for
# it (/usr/share/doc/cutbox/copyright) and beside the documents of any install.
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${PROJECT_BINARY_DIR}/copyright @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The package's changelog, in Debian's form and gzipped as Debian keeps it;
# a new version needs its entry at the top (the install test checks it).
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/debian/changelog)
execute_process(COMMAND ${CUTBOX_GZIP} -9 -n -c ${CMAKE_CURRENT_LIST_DIR}/debian/changelog
                OUTPUT_FILE ${PROJECT_BINARY_DIR}/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME cutbox)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${CUTBOX_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "maximise a function over a box with one linear balance constraint")
set(CPACK_PACKAGE_DESCRIPTION [=[cutbox searches a box of at most 20 variables for the point of greatest
objective value that also meets one linear equality constraint, by a
cutting-plane branch-and-bound over the vertices of the box-and-balance
polytope. It reads the problem from a text file, shows its progress on an
80-column terminal and writes a report to the screen and to a result file.
The package also holds the solver as a static C++ library with its header,
for problems given in code. The Python package is not part of it: it
installs from the source tree.]=])
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CUTBOX_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION math)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The program without its debugging information (a static archive keeps its own).
set(CPACK_STRIP_FILES ON)
# The program needs the C and C++ runtime only; dpkg-shlibdeps (package
# dpkg-dev) names their versions from the binary when it is there.
find_program(CUTBOX_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(CUTBOX_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6")
endif()
include(CPack)
