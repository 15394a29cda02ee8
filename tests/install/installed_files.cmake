# The files a user of an installed tree is promised, checked in the tree under
# `root` whose files name themselves by `prefix` (the same for cmake --install,
# /usr for the Debian package unpacked elsewhere).  Used by check_install.cmake
# and check_package.cmake; needs SOURCE_DIR, SCRATCH and VERSION.

function(cutbox_check_installed_files root prefix libdir)
  set(doc share/doc/cutbox)
  set(expected
    bin/cutbox
    bin/cutbox-make-problem
    ${libdir}/libcutbox.a
    ${libdir}/cmake/cutbox/cutbox-config.cmake
    ${libdir}/cmake/cutbox/cutbox-config-version.cmake
    ${libdir}/cmake/cutbox/cutbox-targets.cmake
    include/cutbox/solver.h
    include/cutbox/files.h
    include/cutbox/objective_plugin.h
    share/man/man1/cutbox.1.gz
    share/man/man1/cutbox-make-problem.1.gz
    share/man/man5/cutbox.5.gz
    ${doc}/copyright
    ${doc}/changelog.gz
    ${doc}/examples/SYSIN.QPL
    ${doc}/examples/library_example.cpp
    ${doc}/examples/convex_bowl.cpp
    ${doc}/examples/plugin/convex_bowl.c)
  foreach(file IN LISTS expected)
    if(NOT EXISTS ${root}/${file})
      message(FATAL_ERROR "not installed: ${file}")
    endif()
  endforeach()
  foreach(plain share/man/man1/cutbox.1 share/man/man1/cutbox-make-problem.1 share/man/man5/cutbox.5 ${doc}/changelog)
    if(EXISTS ${root}/${plain})
      message(FATAL_ERROR "${plain} is installed as well as ${plain}.gz")
    endif()
  endforeach()

  # The documents with the pictures they show, the README above docs/; every
  # relative link of theirs leads to an installed file (the header for one to
  # api/cutbox/, the text alone for one to the rest of the source tree).
  file(GLOB pages RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/docs/*.md ${SOURCE_DIR}/docs/*.png)
  foreach(page README.md ${pages})
    if(NOT EXISTS ${root}/${doc}/${page})
      message(FATAL_ERROR "not installed: ${doc}/${page}")
    endif()
    if(NOT page MATCHES "\\.md$")
      continue()
    endif()
    file(READ ${root}/${doc}/${page} text)
    # Without the fences' and code spans' text, and without the brackets,
    # which a CMake list would take as its own.
    string(REGEX REPLACE "```([^`]|`[^`]|``[^`])*```" "" text "${text}")
    string(REGEX REPLACE "`[^`\n]*`" "" text "${text}")
    string(REPLACE "](" "<link>" text "${text}")
    string(REGEX MATCHALL "<link>[^])#[ ]+" links "${text}")
    get_filename_component(page_dir ${root}/${doc}/${page} DIRECTORY)
    set(relative 0)
    foreach(link IN LISTS links)
      string(SUBSTRING "${link}" 6 -1 target)
      if(target MATCHES "://|^mailto:")
        continue()
      endif()
      math(EXPR relative "${relative} + 1")
      if(NOT EXISTS ${page_dir}/${target})
        message(FATAL_ERROR "${doc}/${page} links to ${target}, which is not installed")
      endif()
    endforeach()
    if(page STREQUAL "README.md" AND relative EQUAL 0)
      message(FATAL_ERROR "no relative link found in ${doc}/README.md: is the pattern still right?")
    endif()
  endforeach()
  file(READ ${root}/${doc}/README.md readme)
  if(NOT readme MATCHES "\\(\\.\\./\\.\\./\\.\\./include/cutbox/solver\\.h\\)")
    message(FATAL_ERROR "${doc}/README.md does not link the installed header cutbox/solver.h")
  endif()
  # The example problem keeps its CR LF line ends byte for byte.
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${SOURCE_DIR}/examples/SYSIN.QPL
                          ${root}/${doc}/examples/SYSIN.QPL RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "the installed example problem differs from examples/SYSIN.QPL")
  endif()

  # The copyright file in Debian's machine-readable form.
  file(READ ${root}/${doc}/copyright copyright)
  if(NOT copyright MATCHES "^Format: https://www\\.debian\\.org/doc/packaging-manuals/copyright-format/1\\.0/\n"
     OR NOT copyright MATCHES "\nFiles: \\*\nCopyright: [^\n]+\nLicense: [^\n]+\n")
    message(FATAL_ERROR "${doc}/copyright is not in Debian's machine-readable form:\n${copyright}")
  endif()

  # The pages and the changelog are gzipped; the changelog's top entry is
  # this version's.
  set(unzipped ${SCRATCH}/unzipped)
  file(MAKE_DIRECTORY ${unzipped})
  foreach(zipped ${doc}/changelog share/man/man1/cutbox.1 share/man/man1/cutbox-make-problem.1 share/man/man5/cutbox.5)
    get_filename_component(name ${zipped} NAME)
    execute_process(COMMAND gzip -dc ${root}/${zipped}.gz OUTPUT_FILE ${unzipped}/${name} RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "${zipped}.gz is not gzipped")
    endif()
  endforeach()
  file(STRINGS ${unzipped}/changelog top LIMIT_COUNT 1)
  if(NOT top MATCHES "^cutbox \\(${VERSION}\\) ")
    message(FATAL_ERROR "the changelog's top entry is not version ${VERSION} (cmake/debian/changelog): ${top}")
  endif()

  # The pages format without a warning (groff where it is installed, else
  # man, else a check of their frame) and name the files where this tree has
  # them, under the prefix: in the text a reader sees where groff is at hand.
  find_program(GROFF groff)
  find_program(MAN man)
  # Every warning counts, but under a prefix longer than /usr that of a line
  # that cannot be adjusted: a long path as the tag of a .TP paragraph.
  set(warn -ww)
  if(NOT prefix STREQUAL "/usr")
    list(APPEND warn -Wbreak)
  endif()
  foreach(name cutbox.1 cutbox-make-problem.1 cutbox.5)
    set(page ${unzipped}/${name})
    file(READ ${page} text)
    if(GROFF)
      execute_process(COMMAND ${GROFF} -man -Tutf8 ${warn} -z ${page} RESULT_VARIABLE failed ERROR_VARIABLE warnings)
      # One line to a paragraph, without bold or underlining.
      execute_process(COMMAND ${GROFF} -man -Tutf8 -rLL=1000n -P-cbou ${page} OUTPUT_VARIABLE text ERROR_QUIET)
    elseif(MAN)
      execute_process(COMMAND ${CMAKE_COMMAND} -E env MANPAGER=cat MANWIDTH=80 ${MAN} --warnings -l ${page}
                      RESULT_VARIABLE failed OUTPUT_QUIET ERROR_VARIABLE warnings)
    else()
      message(STATUS "neither groff nor man is installed: checking the frame of ${name} only")
      set(failed 0)
      set(warnings "")
      if(NOT text MATCHES "^\\.TH CUTBOX[-A-Z]* [15] " OR NOT text MATCHES "\n\\.SH NAME\n"
         OR NOT text MATCHES "\n\\.SH SEE ALSO\n")
        message(FATAL_ERROR "${name} lacks its .TH line, its NAME or its SEE ALSO section")
      endif()
    endif()
    if(failed OR NOT warnings STREQUAL "")
      message(FATAL_ERROR "${name} formats with warnings (${failed}):\n${warnings}")
    endif()
    if(NOT GROFF)
      string(REPLACE "\\:" "" text "${text}")
      string(REPLACE "\\%" "" text "${text}")
      string(REPLACE "\\-" "-" text "${text}")
    endif()
    set(named ${prefix}/${doc}/docs/user-guide.md)
    if(name STREQUAL "cutbox.1")
      list(APPEND named ${prefix}/${doc}/examples/SYSIN.QPL ${prefix}/${doc}/examples/library_example.cpp)
    elseif(name STREQUAL "cutbox.5")
      list(APPEND named ${prefix}/${doc}/examples/SYSIN.QPL)
    endif()
    foreach(path IN LISTS named)
      string(FIND "${text}" "${path}" at)
      if(at EQUAL -1)
        message(FATAL_ERROR "${name} does not name ${path}:\n${text}")
      endif()
    endforeach()
    if(NOT prefix STREQUAL "/usr" AND text MATCHES "/usr/share/doc/cutbox")
      message(FATAL_ERROR "${name} names /usr/share/doc/cutbox in a tree installed under ${prefix}")
    endif()
  endforeach()
endfunction()
