# The hardening flags Debian builds its packages with: the stack protector,
# format checks, fortified C library functions, a read-only relocation table
# bound at start (relro, now), and a position-independent program (the
# compiler's default on Debian). They come from dpkg-buildflags where it is
# installed, so that DEB_BUILD_MAINT_OPTIONS, DEB_CXXFLAGS_APPEND and kin
# work as in a package build; otherwise they are the ones Debian 12 gives.
# The optimization and debug flags stay the build type's. The fortified
# functions need optimization, and the sanitizers bring checks of their own.
set(kesto_cxxflags -fstack-protector-strong -Wformat -Werror=format-security)
set(kesto_cppflags -D_FORTIFY_SOURCE=2)
set(kesto_ldflags -Wl,-z,relro -Wl,-z,now)
find_program(KESTO_DPKG_BUILDFLAGS dpkg-buildflags)
mark_as_advanced(KESTO_DPKG_BUILDFLAGS)
if(KESTO_DPKG_BUILDFLAGS)
  foreach(kind CXXFLAGS CPPFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env
              "DEB_BUILD_MAINT_OPTIONS=hardening=+all $ENV{DEB_BUILD_MAINT_OPTIONS}"
              ${KESTO_DPKG_BUILDFLAGS} --get ${kind}
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^-O[0-9sgz]*$|^-g[0-9]*$")
    string(TOLOWER ${kind} kind)
    set(kesto_${kind} ${flags})
  endforeach()
endif()
# Stack probes of each large frame, which later Debian releases add to
# hardening=+all and Debian 12 lacks. (Control-flow protection,
# -fcf-protection, is left to dpkg-buildflags: Debian 12's C start files
# carry no IBT/SHSTK mark, so no program linked there is marked either.)
include(CheckCXXCompilerFlag)
foreach(flag -fstack-clash-protection)
  string(MAKE_C_IDENTIFIER "KESTO_HAS${flag}" has)
  check_cxx_compiler_flag(${flag} ${has})
  if(${has} AND NOT flag IN_LIST kesto_cxxflags)
    list(APPEND kesto_cxxflags ${flag})
  endif()
endforeach()
if(KESTO_SANITIZE OR KESTO_FUZZ)
  list(FILTER kesto_cppflags EXCLUDE REGEX "^-D_FORTIFY_SOURCE")
endif()
foreach(flag ${kesto_cppflags})
  if(flag MATCHES "^-D_FORTIFY_SOURCE")
    # Only where the build type optimizes.
    add_compile_options($<$<NOT:$<CONFIG:Debug>>:${flag}>)
  else()
    add_compile_options(${flag})
  endif()
endforeach()
add_compile_options(${kesto_cxxflags})
add_link_options(${kesto_ldflags})
message(STATUS "kestocfg hardening: ${kesto_cxxflags} ${kesto_cppflags} ${kesto_ldflags}")
