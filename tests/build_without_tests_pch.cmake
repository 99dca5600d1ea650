# Given to CMake by tests/build_without_tests_test.sh (CMAKE_PROJECT_INCLUDE):
# once the tree's build files have made their targets, the program's layers
# take the standard headers they share most (KESTO_LAYER_PCH_HEADERS, from
# the tree's CMakeLists.txt) precompiled, which halves the time of that
# build. What the test shows is what the build files need;
# that each source includes what it uses, every developer build shows,
# compiling each on its own.
function(kesto_precompile_layers)
  get_property(targets DIRECTORY ${CMAKE_SOURCE_DIR}
               PROPERTY BUILDSYSTEM_TARGETS)
  set(first)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT target MATCHES "^kesto_" OR NOT type STREQUAL "STATIC_LIBRARY")
      continue()
    endif()
    if(first)
      target_precompile_headers(${target} REUSE_FROM ${first})
    else()
      target_precompile_headers(${target} PRIVATE ${KESTO_LAYER_PCH_HEADERS})
      set(first ${target})
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR}
               CALL kesto_precompile_layers)
