# cutbox_objective_form(<source> <variable>): "plain" when <source> defines
# the plain function `float objective(std::span<const float> x)`, "supplier"
# otherwise (cutbox::OBJECTIVE of func/objective.h).  The check compiles the
# source and links it with a caller of the plain function: only a definition
# with exactly that signature links.  Configuring again follows an edit of the
# source.
function(cutbox_objective_form source variable)
  set(dir ${PROJECT_BINARY_DIR}/objective-form)
  file(WRITE ${dir}/caller.cpp
    "#include <span>\n"
    "float objective(std::span<const float> x);\n"
    "int main() { const float x[1] = {0}; return objective(std::span<const float>(x, 1)) == 0.5f; }\n")
  try_compile(plain SOURCES ${source} ${dir}/caller.cpp
    CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${cutbox_view_func}"
    CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON
    NO_CACHE)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  if(plain)
    set(${variable} plain PARENT_SCOPE)
  else()
    set(${variable} supplier PARENT_SCOPE)
  endif()
endfunction()
