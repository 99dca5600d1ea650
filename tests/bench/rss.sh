#!/usr/bin/env bash
# Memory of the program in a real terminal against a bare ncurses program
# that only shows a line and waits for a key: its own pages (private, clean
# and dirty, of /proc/PID/smaps_rollup) at the install's question whether to
# announce, when the registry has been read and every file written, against
# the bare program's at its line; and the peak resident set of a whole
# install road against the bare program's whole run.
set -euo pipefail
build=$1
. "$(dirname "$0")/common.sh"

tmp=$(mktemp -d)
sock="kesto-bench-$$"
trap 'tmux -L "$sock" kill-server 2>/dev/null || true; rm -rf "$tmp"' EXIT
cc -O2 -o "$tmp/bare_ncurses" "$(dirname "$0")/bare_ncurses.c" \
  $(pkg-config --libs ncursesw)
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
# private pages are read. Prints the private pages and the peak, in kB.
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

# Waits for the screen to show $at_screen, then reads the program's private
# pages.
private_pages() {
  wait_for "$at_screen"
  awk '/^Private_(Clean|Dirty):/ { kb += $2 } END { print kb }' \
    "/proc/$(cat "$tmp/pid")/smaps_rollup" >"$tmp/private"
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

# The medians of $runs runs of "$@": private pages, then peak.
medians() {
  for _ in $(seq "$runs"); do measure "$@"; done | tee -a "$tmp/all" >"$tmp/runs"
  for column in 1 2; do
    cut -d' ' -f"$column" "$tmp/runs" | sort -n |
      awk '{ v[NR] = $1 } END { printf "%s ", v[int((NR + 1) / 2)] }'
  done
  echo
}

read -r ours_private ours_peak < <(medians "$tmp/C/DOORS/KESTO" \
  "$(realpath "$build/kestocfg")" install_road "[Y]")
read -r ref_private ref_peak < <(medians "$tmp" "$tmp/bare_ncurses" bare_road \
  "Press a key")
[ -n "${BENCH_RSS_ALL:-}" ] && cat "$tmp/all" >&2
row "the program's own memory (private pages) at the install's question" \
  "$ours_private kB" "bare ncurses program at its line: $ref_private kB" \
  "$(ratio "$ours_private" "$ref_private")" "≤ 1.2×"
row "peak RSS of a whole install road" "$ours_peak kB" \
  "bare ncurses program: $ref_peak kB" "$(ratio "$ours_peak" "$ref_peak")" "—"
