# cutbox_objective_form(<source> <variable>): "plain" when <source> defines
# the plain function `float objective(std::span<const float> x)`, "supplier"
# when it defines cutbox::OBJECTIVE of func/objective.h.  Each check compiles
# the source and links it with a caller of that function: only a definition
# with exactly that signature links.  A source in neither form stops the
# configuration with both signatures.  Configuring again follows an edit of
# the source.
function(cutbox_objective_form source variable)
  set(dir ${PROJECT_BINARY_DIR}/objective-form)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(WRITE ${dir}/plain_caller.cpp
    "#include <span>\n"
    "float objective(std::span<const float> x);\n"
    "int main() { const float x[1] = {0}; return objective(std::span<const float>(x, 1)) == 0.5f; }\n")
  file(WRITE ${dir}/supplier_caller.cpp
    "#include \"func/objective.h\"\n"
    "int main() { cutbox::single (*f)(cutbox::ArgSupplier&) = cutbox::OBJECTIVE; return f == nullptr; }\n")
  foreach(form plain supplier)
    try_compile(found SOURCES ${source} ${dir}/${form}_caller.cpp
      CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${cutbox_view_func}"
      CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON
      OUTPUT_VARIABLE output
      NO_CACHE)
    if(found)
      set(${variable} ${form} PARENT_SCOPE)
      return()
    endif()
    file(WRITE ${dir}/${form}_check.log "${output}")
  endforeach()
  message(FATAL_ERROR
    "CUTBOX_OBJECTIVE_SOURCE ${source} defines the objective in neither form.  It must define one of\n"
    "  the plain form:     float objective(std::span<const float> x)\n"
    "                      (x(1)..x(n) in x[0]..x[n-1]; nothing else to include)\n"
    "  the supplier form:  cutbox::single cutbox::OBJECTIVE(cutbox::ArgSupplier& args)\n"
    "                      (#include \"func/objective.h\"; the contract is in that header)\n"
    "with exactly that signature, and compile and link on its own.  What the compiler and the linker said:\n"
    "  ${dir}/plain_check.log\n"
    "  ${dir}/supplier_check.log")
endfunction()
