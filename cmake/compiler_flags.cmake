# Warnings and floating-point rules for every target of the project.
# The numerics must agree bit for bit with the specified evaluation order:
# no fast-math, no contraction of a*b+c into a fused multiply-add (g++ and
# clang++ alike: clang contracts by default), x87 long double for the
# extended intermediates (x86-64 gives it natively).
add_library(cutbox_flags INTERFACE)
target_compile_options(cutbox_flags INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
  -fno-fast-math -ffp-contract=off
  $<$<CONFIG:Debug>:-D_GLIBCXX_ASSERTIONS>)

# The checked builds (presets debug-asan and fuzz): every target, tests
# included, under AddressSanitizer and UndefinedBehaviorSanitizer, and the
# first finding ends the process.  g++ leaves the two float checks out of
# "undefined", so they are named.
option(CUTBOX_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(CUTBOX_FUZZER "Build the libFuzzer target problem_fuzz (clang, with CUTBOX_SANITIZE)" OFF)
# The threaded build (preset tsan): ThreadSanitizer, which cannot share a
# process with AddressSanitizer.
option(CUTBOX_SANITIZE_THREAD "Build everything with ThreadSanitizer" OFF)
set(CUTBOX_SANITIZE_FLAGS "")
if(CUTBOX_SANITIZE)
  set(CUTBOX_SANITIZE_FLAGS "-fsanitize=address,undefined,float-divide-by-zero,float-cast-overflow -fno-sanitize-recover=all -fno-omit-frame-pointer")
endif()
if(CUTBOX_SANITIZE_THREAD)
  if(CUTBOX_SANITIZE)
    message(FATAL_ERROR "CUTBOX_SANITIZE_THREAD and CUTBOX_SANITIZE exclude each other")
  endif()
  set(CUTBOX_SANITIZE_FLAGS "-fsanitize=thread -fno-omit-frame-pointer")
endif()
if(CUTBOX_FUZZER)
  if(NOT CUTBOX_SANITIZE)
    message(FATAL_ERROR "CUTBOX_FUZZER needs CUTBOX_SANITIZE (the preset fuzz sets both)")
  endif()
  string(APPEND CUTBOX_SANITIZE_FLAGS " -fsanitize=fuzzer-no-link")
endif()
separate_arguments(cutbox_sanitize_options UNIX_COMMAND "${CUTBOX_SANITIZE_FLAGS}")
add_compile_options(${cutbox_sanitize_options})
add_link_options(${cutbox_sanitize_options})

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
