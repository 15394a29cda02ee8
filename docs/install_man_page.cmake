# Run at install time (see CMakeLists.txt): installs the manual page
# cutbox_page, its paths under /usr/share/doc/cutbox rewritten for the
# documentation directory of this install, gzipped as man reads it, into
# cutbox_page_dir.  DESTDIR is honoured by file(INSTALL).
foreach(dir cutbox_page_dir cutbox_doc_dir)
  if(NOT IS_ABSOLUTE "${${dir}}")
    set(${dir} "${CMAKE_INSTALL_PREFIX}/${${dir}}")
  endif()
endforeach()
get_filename_component(name "${cutbox_page}" NAME)
file(READ "${cutbox_page}" text)
# A hyphen in roff is a typographic one: the path keeps its ASCII minus signs;
# it may break after a slash, for a long prefix.
string(REPLACE "-" "\\-" doc_dir_in_roff "${cutbox_doc_dir}")
string(REPLACE "/" "/\\:" doc_dir_in_roff "${doc_dir_in_roff}")
string(REPLACE "/usr/share/doc/cutbox" "${doc_dir_in_roff}" text "${text}")
# A scratch folder of each destination: installs into two places (cpack and
# cmake --install) may run at once.
string(MD5 destination "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(scratch "${cutbox_scratch}/${destination}")
file(MAKE_DIRECTORY "${scratch}")
file(WRITE "${scratch}/${name}" "${text}")
# -9 and -n (no name, no time stamp): the same bytes on every install.
execute_process(COMMAND "${cutbox_gzip}" -9 -n -c "${scratch}/${name}"
                OUTPUT_FILE "${scratch}/${name}.gz" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip of ${name} failed: ${failed}")
endif()
file(INSTALL DESTINATION "${cutbox_page_dir}" TYPE FILE FILES "${scratch}/${name}.gz")
