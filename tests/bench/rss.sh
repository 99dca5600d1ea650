#!/usr/bin/env bash
# Peak memory (resident set) of a whole install road in a real terminal,
# against a bare ncurses program that only shows a line and waits for a key.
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
# function that drives it. Prints the peak in kB.
peak_kb() {
  rm -rf "$tmp/rss" "$tmp/C"
  lay_out_lord "$tmp/C"  # a fresh game each time: the road installs
  tmux -L "$sock" -f /dev/null new-session -d -s bench -x 80 -y 25 \
    "cd '$1' && LC_ALL=C.UTF-8 KESTO_DRIVE_C='$tmp/C' /usr/bin/time -f %M -o '$tmp/rss' $2; sleep 30"
  "$3"
  for _ in $(seq 200); do
    [ -s "$tmp/rss" ] && break
    sleep 0.05
  done
  tmux -L "$sock" kill-server 2>/dev/null || true
  cat "$tmp/rss"
}

install_road() {
  wait_for "Your Choice:"
  tmux -L "$sock" send-keys -t bench i
  wait_for "Directory:"
  tmux -L "$sock" send-keys -t bench Enter
  wait_for "[Y]"
  tmux -L "$sock" send-keys -t bench Enter
  wait_for "<MORE>"
  tmux -L "$sock" send-keys -t bench Space
  wait_for "Your Choice:"
  tmux -L "$sock" send-keys -t bench e
}

bare_road() {
  wait_for "Press a key"
  tmux -L "$sock" send-keys -t bench Space
}

# The median of $runs peaks of "$@".
median_peak() {
  for _ in $(seq "$runs"); do peak_kb "$@"; done | sort -n | tee -a "$tmp/all" |
    awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

ours=$(median_peak "$tmp/C/DOORS/KESTO" "$(realpath "$build/kestocfg")" install_road)
ref=$(median_peak "$tmp" "$tmp/bare_ncurses" bare_road)
[ -n "${BENCH_RSS_ALL:-}" ] && cat "$tmp/all" >&2
row "peak RSS of a whole install road" "$ours kB" \
  "bare ncurses program: $ref kB" "$(ratio "$ours" "$ref")" "≤ 1.2×"
