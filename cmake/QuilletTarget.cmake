# Project-wide compile settings, applied per target (no directory-wide flags).

if(QUILLET_SANITIZE STREQUAL "address")
  set(QUILLET_SAN_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
elseif(QUILLET_SANITIZE STREQUAL "thread")
  set(QUILLET_SAN_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
elseif(QUILLET_SANITIZE)
  message(FATAL_ERROR "QUILLET_SANITIZE must be empty, address or thread")
endif()

# A fuzz build gives all of the project's own code coverage instrumentation, so libFuzzer
# sees past the harness into the parsers; only the harnesses link libFuzzer itself (see
# fuzz/). Third-party libraries stay uninstrumented.
if(QUILLET_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QUILLET_FUZZ needs clang (use the fuzz preset)")
  endif()
  set(QUILLET_COVERAGE_FLAGS -fsanitize=fuzzer-no-link)
endif()

# quillet_target(<target>): warnings, sanitizers and fuzz coverage; an installed program
# finds the project's private libraries through its RUNPATH.
function(quillet_target target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/../${QUILLET_PRIVATE_LIBDIR}")
  endif()
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic
                         $<$<BOOL:${QUILLET_WERROR}>:-Werror>)
  if(QUILLET_SAN_FLAGS)
    target_compile_options(${target} PRIVATE ${QUILLET_SAN_FLAGS})
    target_link_options(${target} PRIVATE ${QUILLET_SAN_FLAGS})
  endif()
  if(QUILLET_COVERAGE_FLAGS)
    target_compile_options(${target} PRIVATE ${QUILLET_COVERAGE_FLAGS})
  endif()
endfunction()

# quillet_add_source_folders(): adds each folder of QUILLET_SOURCE_DIRS that has a
# CMakeLists.txt below the current source dir (the top, or the tests/bench/fuzz mirrors).
macro(quillet_add_source_folders)
  foreach(dir IN LISTS QUILLET_SOURCE_DIRS)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endmacro()

# quillet_headers(<target> <PUBLIC|PRIVATE> [<folder>...]): the target (and, PUBLIC, its
# users) include the headers of the folders given (default: the current source folder) by
# their paths from the source root, as "player/cdg/CdgScreen.h", and no other folder of
# the tree: each folder is linked into an include tree of the target's own, so a header of
# a library is seen only where that library is linked.
function(quillet_headers target scope)
  set(folders ${ARGN})
  if(NOT folders)
    file(RELATIVE_PATH here ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    set(folders ${here})
  endif()
  string(TOLOWER ${scope} kind)
  set(root ${PROJECT_BINARY_DIR}/headers/${target}-${kind})
  foreach(folder IN LISTS folders)
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} $<BUILD_INTERFACE:${root}>)
endfunction()
