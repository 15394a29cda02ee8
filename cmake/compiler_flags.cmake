# Warnings and floating-point rules for every target of the project.
# The numerics must agree bit for bit with the specified evaluation order:
# no fast-math, no contraction of a*b+c into a fused multiply-add, x87 long
# double for the extended intermediates (x86-64 gives it natively).
add_library(cutbox_flags INTERFACE)
target_compile_options(cutbox_flags INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
  -ffp-contract=off -fno-fast-math
  $<$<CONFIG:Debug>:-D_GLIBCXX_ASSERTIONS>)
target_include_directories(cutbox_flags INTERFACE ${PROJECT_SOURCE_DIR})

# cutbox_library(<name> <dependency>...): a static library of every .cpp in the
# calling folder, linked to its dependencies.
function(cutbox_library name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC ${ARGN} cutbox_flags)
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARGN} cutbox_flags)
  endif()
endfunction()

# Optimised builds stay at -O2: the numerics are checked at this level.
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "" FORCE)
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -g -DNDEBUG" CACHE STRING "" FORCE)
