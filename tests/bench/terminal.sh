#!/usr/bin/env bash
# The terminal figures: the whole program in a pseudo-terminal (80x25,
# TERM=xterm-256color) beside a bare ncurses program, through
# tests/bench/pty_figures.cc, the median of 9 runs (1 with BENCH_QUICK=1);
# with them the install road on a registry of a million entries against
# read + append + fsync of it, its peak memory on a small, that large and a
# sparse 1 GiB registry, and the uninstall road to "Done." on it against
# cp + fsync + mv (2,000 entries and 16 MB with BENCH_QUICK=1).
set -euo pipefail
build=$1
. "$(dirname "$0")/common.sh"

# In the tiny setting a road the program no longer takes fails the run; the
# figures never do.
args=(--runs 9)
[ "${BENCH_QUICK:-}" = 1 ] && args=(--runs 1 --check --entries 2000 --sparse-mb 16)
"$build/pty_figures" "$build/kestocfg" "$build/bare_ncurses" "${args[@]}"
