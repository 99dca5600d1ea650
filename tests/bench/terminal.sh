#!/usr/bin/env bash
# The terminal figures: the whole program in a pseudo-terminal (80x25,
# TERM=xterm-256color) beside a bare ncurses program, through
# tests/bench/pty_figures.cc, the median of 9 runs (1 with BENCH_QUICK=1).
set -euo pipefail
build=$1
. "$(dirname "$0")/common.sh"

runs=9
[ "${BENCH_QUICK:-}" = 1 ] && runs=1
"$build/pty_figures" "$build/kestocfg" "$build/bare_ncurses" --runs "$runs"
