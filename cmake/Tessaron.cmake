# Shared build settings and helpers for every target of the project.

if(NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(CCACHE_PROGRAM ccache)
  if(CCACHE_PROGRAM)
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
    set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  endif()
endif()

find_program(MOLD_PROGRAM mold)
if(MOLD_PROGRAM)
  add_link_options(-fuse-ld=mold)
endif()

add_library(tessaron_warnings INTERFACE)
target_compile_options(tessaron_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
  -Wcast-align -Woverloaded-virtual -Wconversion -Wsign-conversion
  -Wnull-dereference -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)

# The stated rules checked as the program runs (tessaron/invariant), or not at all.
if(TESSARON_CHECK_INVARIANTS)
  add_compile_definitions(TESSARON_CHECK_INVARIANTS=1)
else()
  add_compile_definitions(TESSARON_CHECK_INVARIANTS=0)
endif()

if(TESSARON_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # The toolkit's link flags export every symbol of a program (--export-dynamic),
  # so the program's instrumented copies of inline library code (std::shared_ptr's
  # reference counting) would stand in for the web engine's own copies, whose
  # objects lack the type information the checks read: the program would stop
  # on a check that the engine's code can never pass. Kept hidden, each side
  # runs its own copy.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fvisibility-inlines-hidden>)
endif()

# tessaron_library(<name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# Declares libs/<name> as the static library tessaron_<name> (alias
# tessaron::<name>) with its public headers under include/.
function(tessaron_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  string(REPLACE "-" "_" target_name "tessaron_${name}")
  add_library(${target_name} STATIC ${ARG_SOURCES})
  add_library(tessaron::${name} ALIAS ${target_name})
  target_include_directories(${target_name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                            PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${target_name} PUBLIC ${ARG_DEPS} PRIVATE tessaron_warnings ${ARG_PRIVATE_DEPS})
endfunction()

# tessaron_subsystem(<name> [TESTING] SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# Declares src/<name> as the static library tessaron_<name> (alias
# tessaron::<name>) with its public headers under include/ and its own
# sources beside this file. Every subsystem but the core itself is built on
# the core, so it links tessaron::app publicly. TESTING adds
# tessaron::<name>-testing: the subsystem with the fixtures of its
# tests/include, for the tests (and tools) of other folders too.
function(tessaron_subsystem name)
  cmake_parse_arguments(ARG "TESTING" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  set(target_name "tessaron_${name}")
  add_library(${target_name} STATIC ${ARG_SOURCES})
  add_library(tessaron::${name} ALIAS ${target_name})
  target_include_directories(${target_name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                            PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT name STREQUAL "app")
    list(PREPEND ARG_DEPS tessaron::app)
  endif()
  target_link_libraries(${target_name} PUBLIC ${ARG_DEPS} PRIVATE tessaron_warnings ${ARG_PRIVATE_DEPS})
  if(ARG_TESTING)
    add_library(${target_name}_testing INTERFACE)
    add_library(tessaron::${name}-testing ALIAS ${target_name}_testing)
    target_include_directories(${target_name}_testing INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/tests/include)
    target_link_libraries(${target_name}_testing INTERFACE tessaron::${name})
  endif()
endfunction()

# tessaron_enabled(<out_var> <lib>...)
# Sets <out_var> to ON when every named library of libs/ (its folder name:
# text, items-store-sqlite) is part of this build, OFF when TESSARON_LIBS
# leaves one out. libs/CMakeLists.txt settles both lists before any library
# is added.
function(tessaron_enabled out_var)
  set(result ON)
  foreach(lib ${ARGN})
    if(NOT lib IN_LIST TESSARON_ALL_LIBS)
      message(FATAL_ERROR "tessaron_enabled: ${lib} is not a library of libs/ (${TESSARON_ALL_LIBS})")
    endif()
    if(NOT lib IN_LIST TESSARON_ENABLED_LIBS)
      set(result OFF)
    endif()
  endforeach()
  set(${out_var} ${result} PARENT_SCOPE)
endfunction()

# The options tessaron_test and tessaron_bench share for what an executable
# needs beyond its libraries:
#   INCLUDE_DIRS <dir>...      private include folders (a library's own src/)
#   DEFINITIONS <def>...       private compile definitions
#   NEEDS <MACRO>=<target>...  another program of the build: built first, its
#                              path compiled in as the string <MACRO>
#   PKG <module>...            pkg-config modules, required and linked
set(TESSARON_EXECUTABLE_OPTIONS INCLUDE_DIRS DEFINITIONS NEEDS PKG)
function(tessaron_executable_extras target)
  cmake_parse_arguments(ARG "" "" "${TESSARON_EXECUTABLE_OPTIONS}" ${ARGN})
  if(ARG_INCLUDE_DIRS)
    target_include_directories(${target} PRIVATE ${ARG_INCLUDE_DIRS})
  endif()
  foreach(need ${ARG_NEEDS})
    if(NOT need MATCHES "^([A-Za-z_][A-Za-z0-9_]*)=([^=]+)$")
      message(FATAL_ERROR "${target}: NEEDS takes <MACRO>=<target>, not \"${need}\"")
    endif()
    target_compile_definitions(${target} PRIVATE ${CMAKE_MATCH_1}="$<TARGET_FILE:${CMAKE_MATCH_2}>")
    add_dependencies(${target} ${CMAKE_MATCH_2})
  endforeach()
  if(ARG_DEFINITIONS)
    target_compile_definitions(${target} PRIVATE ${ARG_DEFINITIONS})
  endif()
  if(ARG_PKG)
    pkg_check_modules(${target}_PKG REQUIRED IMPORTED_TARGET ${ARG_PKG})
    target_link_libraries(${target} PRIVATE PkgConfig::${target}_PKG)
  endif()
endfunction()

# tessaron_test(<name> [SERIAL] [WHOLE] SOURCES ... DEPS ... [LABELS ...]
#               [INCLUDE_DIRS ...] [DEFINITIONS ...] [NEEDS ...] [PKG ...])
# A GoogleTest executable in bin/ whose cases are registered with CTest; a
# build without tests (TESSARON_BUILD_TESTS off) leaves it out, so everything
# the test needs is said here rather than on the target afterwards.
function(tessaron_test name)
  if(NOT TESSARON_BUILD_TESTS)
    return()
  endif()
  # SERIAL: tests that drive a real X server or wait on wall-clock windows
  # run alone, away from the load of the parallel ones.
  # WHOLE: one CTest test for the whole binary (its suites share one costly
  # set-up, such as a real program under a virtual display).
  cmake_parse_arguments(ARG "SERIAL;WHOLE" "" "SOURCES;DEPS;LABELS;${TESSARON_EXECUTABLE_OPTIONS}" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main tessaron_warnings)
  target_compile_definitions(${name} PRIVATE TESSARON_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  tessaron_executable_extras(${name} INCLUDE_DIRS ${ARG_INCLUDE_DIRS} DEFINITIONS ${ARG_DEFINITIONS}
                                     NEEDS ${ARG_NEEDS} PKG ${ARG_PKG})
  set(test_properties "")
  if(ARG_LABELS)
    list(APPEND test_properties LABELS "${ARG_LABELS}")
  endif()
  if(ARG_SERIAL)
    list(APPEND test_properties RUN_SERIAL TRUE)
  endif()
  if(ARG_WHOLE)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]" ${test_properties})
  elseif(test_properties)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${test_properties})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# tessaron_bench(<name> SOURCES ... DEPS ... [INCLUDE_DIRS ...] [DEFINITIONS ...]
#                [NEEDS ...] [PKG ...])
# A Google Benchmark executable in bin/. It is left out when TESSARON_LIBS
# leaves out a library of libs/ among its DEPS; the application's subsystems
# and the Linux backends are the calling folder's to check.
function(tessaron_bench name)
  if(NOT TESSARON_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;${TESSARON_EXECUTABLE_OPTIONS}" ${ARGN})
  foreach(dep ${ARG_DEPS})
    string(REGEX REPLACE "^tessaron::" "" lib "${dep}")
    if(lib IN_LIST TESSARON_ALL_LIBS)
      tessaron_enabled(lib_enabled ${lib})
      if(NOT lib_enabled)
        return()
      endif()
    endif()
  endforeach()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main tessaron_warnings)
  tessaron_executable_extras(${name} INCLUDE_DIRS ${ARG_INCLUDE_DIRS} DEFINITIONS ${ARG_DEFINITIONS}
                                     NEEDS ${ARG_NEEDS} PKG ${ARG_PKG})
endfunction()

# tessaron_embed_literal(<out_var> <file>)
# Sets <out_var> to a C++ raw string literal of the file's text, for compiling
# a file in (write it into a generated source with file(CONFIGURE)). A file
# that opens with "//" comment lines (its own account) leaves them out, with
# the one blank line after them; everything after is embedded byte for byte.
# The configure step runs again when the file changes.
function(tessaron_embed_literal out_var file)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  file(READ ${file} contents)
  string(REGEX MATCH "^(//[^\n]*\n)+\n?" header "${contents}")
  if(NOT header STREQUAL "")
    string(LENGTH "${header}" header_length)
    string(SUBSTRING "${contents}" ${header_length} -1 contents)
  endif()
  string(FIND "${contents}" ")tessaron_text\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${file} cannot be embedded: it contains the literal's delimiter")
  endif()
  set(${out_var} "R\"tessaron_text(${contents})tessaron_text\"" PARENT_SCOPE)
endfunction()

# The sizes of the program's icon set in config/icons, in pixels, and
# tessaron_icon_file(<out_var> <size>): the file of one of them (the largest
# is the source image itself).
set(TESSARON_ICON_SIZES 32 128 256 512)
function(tessaron_icon_file out_var size)
  if(size EQUAL 512)
    set(${out_var} ${CMAKE_SOURCE_DIR}/config/icons/icon.png PARENT_SCOPE)
  else()
    set(${out_var} ${CMAKE_SOURCE_DIR}/config/icons/${size}x${size}.png PARENT_SCOPE)
  endif()
endfunction()

# tessaron_embed_bytes(<out_var> <file>)
# Sets <out_var> to the file's bytes as a comma-separated list of hexadecimal
# integer literals, for a generated `unsigned char` array (binary files such
# as images). The configure step runs again when the file changes.
function(tessaron_embed_bytes out_var file)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  file(READ ${file} contents HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," contents "${contents}")
  set(${out_var} "${contents}" PARENT_SCOPE)
endfunction()
