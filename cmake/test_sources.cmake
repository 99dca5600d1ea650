# How the tests' own sources are compiled. They are most of the build, and
# most of their time goes to the same headers (GoogleTest, the standard
# library) and the same template code compiled again in every file. So:
# - they are optimized for debugging and carry line tables only (stack
#   traces and breakpoints by line; a Debug build has their variables too),
#   which takes about a third of their compile time off; the code they test
#   is built as the program has it;
# - GoogleTest and the common standard headers are precompiled once for all
#   of them (KESTO_TEST_PCH);
# - the sources of one test program are compiled several at a time as one
#   file (a unity build, KESTO_TEST_UNITY): the names in the anonymous
#   namespaces of one program's test files must differ, and what two of
#   them share belongs in tests/support. A source that includes the curses
#   headers, whose macros (lines, columns, ...) would reach the others,
#   compiles alone.
# Both off compile each source on its own, as a check of its includes.
set(KESTO_TEST_COMPILE)
if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(KESTO_TEST_COMPILE -Og -g1)
endif()
# In a build with the fuzz targets, the fuzzer's coverage is of use in the
# code the fuzz targets run, not in the tests' own: without it they compile
# in four fifths of the time. The sanitizers stay on.
if(KESTO_FUZZ)
  list(APPEND KESTO_TEST_COMPILE -fno-sanitize=fuzzer-no-link)
endif()
option(KESTO_TEST_PCH "Precompile the headers the tests share" ON)
option(KESTO_TEST_UNITY "Compile each test program's sources in batches" ON)
set(KESTO_TEST_UNITY_BATCH 8 CACHE STRING
    "Test sources compiled together in one batch of a unity build")

if(KESTO_TEST_PCH)
  # Its own target, so that every test target takes the same header: they
  # are compiled with the same options, which a precompiled header needs.
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/kesto_test_pch.cc CONTENT
       "// The tests' precompiled headers are made beside this empty file.\n")
  add_library(kesto_test_pch OBJECT ${CMAKE_BINARY_DIR}/kesto_test_pch.cc)
  target_link_libraries(kesto_test_pch PRIVATE GTest::gtest)
  target_compile_options(kesto_test_pch PRIVATE ${KESTO_TEST_COMPILE})
  target_precompile_headers(kesto_test_pch PRIVATE
    <gtest/gtest.h> <algorithm> <cerrno> <chrono> <cstring> <filesystem>
    <fstream> <functional> <iterator> <map> <optional> <sstream> <string>
    <string_view> <thread> <vector>)
endif()

# Compiles the sources of test target TARGET as described above.
function(kesto_test_sources target)
  target_compile_options(${target} PRIVATE ${KESTO_TEST_COMPILE})
  if(KESTO_TEST_PCH)
    target_precompile_headers(${target} REUSE_FROM kesto_test_pch)
  endif()
  if(NOT KESTO_TEST_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON
                        UNITY_BUILD_BATCH_SIZE ${KESTO_TEST_UNITY_BATCH})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # A fixture in an anonymous namespace is what each test file has; GCC
    # warns of it in a file that is included, as the batch includes them.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  get_target_property(sources ${target} SOURCES)
  foreach(src ${sources})
    file(STRINGS ${src} curses LIMIT_COUNT 1
         REGEX "^#include <(n?curses|term)\\.h>")
    if(curses)
      set_source_files_properties(${src} TARGET_DIRECTORY ${target}
                                  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()
