# Where cmake --install and the Debian package put the files (GNUInstallDirs),
# and gzip, which packs the manual pages and the changelog as Debian keeps them.
# The library and its CMake files go to the multiarch directory where the
# system has one (lib/x86_64-linux-gnu on Debian), for every prefix: the
# package is made from a build configured for /usr/local, for which
# GNUInstallDirs alone would give lib.  The linker and find_package search
# that directory under /usr and /usr/local by themselves.  A LIBDIR given at
# the first configure stays; a build directory configured before this rule,
# whose lib came from GNUInstallDirs, moves once to the multiarch directory.
if(CMAKE_LIBRARY_ARCHITECTURE AND NOT CUTBOX_LIBDIR_SETTLED)
  if(NOT DEFINED CACHE{CMAKE_INSTALL_LIBDIR}
     OR (DEFINED CACHE{_GNUInstallDirs_LAST_CMAKE_INSTALL_PREFIX} AND "$CACHE{CMAKE_INSTALL_LIBDIR}" STREQUAL "lib"))
    set(CMAKE_INSTALL_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}" CACHE PATH "Object code libraries (LIBDIR)" FORCE)
  endif()
  set(CUTBOX_LIBDIR_SETTLED ON CACHE INTERNAL "CMAKE_INSTALL_LIBDIR chosen once")
endif()
include(GNUInstallDirs)
find_program(CUTBOX_GZIP gzip REQUIRED)
