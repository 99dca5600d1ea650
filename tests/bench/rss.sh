#!/usr/bin/env bash
# Memory of the program in a real terminal against a bare ncurses program
# that only shows a line and waits for a key, read at the install's question
# whether to announce (the registry read, every file written) and at the
# bare program's line:
# - its private pages, as /proc/PID/smaps_rollup sums them (Private_Clean +
#   Private_Dirty): the pages that would be freed if it ended. They include
#   the clean pages of a shared library that no other process maps at that
#   moment, so they move with what else runs on the host (the bare
#   program's libncursesw by up to 100 kB): the runs of the two programs
#   take turns, and the table gives the medians with min and max;
# - of those the written ones (Private_Dirty: heap, stack, relocated data),
#   which no other process can share;
# - and the peak resident set of a whole install road against the bare
#   program's whole run.
set -euo pipefail
build=$1
. "$(dirname "$0")/common.sh"

tmp=$(mktemp -d)
sock="kesto-bench-$$"
trap 'tmux -L "$sock" kill-server 2>/dev/null || true; rm -rf "$tmp"' EXIT
cc -O2 -o "$tmp/bare_ncurses" "$(dirname "$0")/bare_ncurses.c" \
  $(pkg-config --libs ncursesw)
# A program file freshly written has its pages dirty in the page cache until
# they reach the disk, and dirty pages mapped count as written: both files
# are synced first.
sync "$build/kestocfg" "$tmp/bare_ncurses"
runs=${BENCH_RSS_RUNS:-3}
[ "${BENCH_QUICK:-}" = 1 ] && runs=1

# Waits up to 10 s for the pane to show $1.
wait_for() {
  for _ in $(seq 200); do
    tmux -L "$sock" capture-pane -p -t bench | grep -qF -- "$1" && return 0
    sleep 0.05
  done
  echo "rss.sh: the screen never showed '$1'" >&2
  tmux -L "$sock" capture-pane -p -t bench >&2
  return 1
}

# Runs $2 in an 80x25 pane from folder $1 under GNU time; $3 is the
# function that drives it, and $4 the text on its screen at which its
# memory is read. Prints its private pages, the written ones and the peak,
# in kB.
measure() {
  rm -rf "$tmp/rss" "$tmp/pid" "$tmp/private" "$tmp/C"
  lay_out_lord "$tmp/C"  # a fresh game each time: the road installs
  tmux -L "$sock" -f /dev/null new-session -d -s bench -x 80 -y 25 \
    "cd '$1' && LC_ALL=C.UTF-8 KESTO_DRIVE_C='$tmp/C' /usr/bin/time -f %M -o '$tmp/rss' sh -c 'echo \$\$ >$tmp/pid; exec $2'; sleep 30"
  at_screen="$4" "$3"
  for _ in $(seq 200); do
    [ -s "$tmp/rss" ] && break
    sleep 0.05
  done
  tmux -L "$sock" kill-server 2>/dev/null || true
  echo "$(cat "$tmp/private") $(cat "$tmp/rss")"
}

# Waits for the screen to show $at_screen, then reads the program's
# private pages and the written ones.
private_pages() {
  wait_for "$at_screen"
  awk '/^Private_(Clean|Dirty):/ { kb += $2 } /^Private_Dirty:/ { dirty += $2 }
       END { print kb, dirty }' "/proc/$(cat "$tmp/pid")/smaps_rollup" \
    >"$tmp/private"
}

install_road() {
  wait_for "Your Choice:"
  tmux -L "$sock" send-keys -t bench i
  wait_for "Directory:"
  tmux -L "$sock" send-keys -t bench Enter
  private_pages
  tmux -L "$sock" send-keys -t bench Enter
  wait_for "<MORE>"
  tmux -L "$sock" send-keys -t bench Space
  wait_for "Your Choice:"
  tmux -L "$sock" send-keys -t bench e
}

bare_road() {
  private_pages
  tmux -L "$sock" send-keys -t bench Space
}

# $runs runs of each, taking turns.
for _ in $(seq "$runs"); do
  measure "$tmp/C/DOORS/KESTO" "$(realpath "$build/kestocfg")" install_road \
    "[Y]" >>"$tmp/ours"
  measure "$tmp" "$tmp/bare_ncurses" bare_road "Press a key" >>"$tmp/ref"
done
[ -n "${BENCH_RSS_ALL:-}" ] && paste -d' ' "$tmp/ours" "$tmp/ref" >&2
# The median of column $2 of file $1; with $3, also "(min a, max b)".
median() {
  cut -d' ' -f"$2" "$1" | sort -n | awk -v spread="${3:-}" '
    { v[NR] = $1 }
    END {
      printf "%s", v[int((NR + 1) / 2)]
      if (spread != "" && NR > 1) printf " (min %s, max %s)", v[1], v[NR]
    }'
}
row "the program's private pages (smaps_rollup) at the install's question" \
  "$(median "$tmp/ours" 1 spread) kB" \
  "bare ncurses program at its line: $(median "$tmp/ref" 1 spread) kB" \
  "$(ratio "$(median "$tmp/ours" 1)" "$(median "$tmp/ref" 1)")" "≤ 1.2×"
row "of those written (Private_Dirty)" "$(median "$tmp/ours" 2) kB" \
  "bare ncurses program: $(median "$tmp/ref" 2) kB" \
  "$(ratio "$(median "$tmp/ours" 2)" "$(median "$tmp/ref" 2)")" "—"
row "peak RSS of a whole install road" "$(median "$tmp/ours" 3) kB" \
  "bare ncurses program: $(median "$tmp/ref" 3) kB" \
  "$(ratio "$(median "$tmp/ours" 3)" "$(median "$tmp/ref" 3)")" "—"
