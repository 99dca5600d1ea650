#!/usr/bin/env bash
# The program and its manual page built from the source tree $1 with CMake
# $2 and KESTO_TESTS=OFF, in a scratch folder, with the CMake files of the
# test libraries out of sight (as on a host without libgtest-dev and
# libbenchmark-dev), then installed into a scratch prefix: version $3 runs
# from there, and nothing of the tests was built.
set -euo pipefail
src="$1"
cmake="$2"
version="$3"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/kesto-build.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }
log="$scratch/log"
run() { "$@" >>"$log" 2>&1 || { cat "$log" >&2; fail "$*"; }; }

# CMake's own generator: a sysop's host need not have ninja. The build type
# Debian's package builds use (None: the distribution's flags alone) costs a
# third less than the optimized one with debugging information, whose
# warnings every developer build already makes errors. The layers take the
# standard headers they share precompiled (tests/build_without_tests_pch.cmake).
run "$cmake" -S "$src" -B "$scratch/build" -DKESTO_TESTS=OFF -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_PROJECT_INCLUDE="$src/tests/build_without_tests_pch.cmake" \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
run "$cmake" --build "$scratch/build" -j "$(nproc)"
if grep -E 'warning:' "$log"; then fail "the build warns"; fi
run "$cmake" --install "$scratch/build" --prefix "$scratch/usr"

got="$("$scratch/usr/bin/kestocfg" --version)"
[ "$got" = "kestocfg $version" ] || fail "--version said '$got'"
grep -q '^\.TH KESTOCFG 1' <<<"$(zcat "$scratch/usr/share/man/man1/kestocfg.1.gz")" ||
  fail "no manual page installed"
built="$(find "$scratch/build" -maxdepth 1 -type f -perm -u+x -printf '%f\n' | sort)"
[ "$built" = kestocfg ] || fail "more than the program built: $built"
[ ! -e "$scratch/build/CTestTestfile.cmake" ] || fail "tests were set up"
echo "built and installed without the test libraries: $got"
