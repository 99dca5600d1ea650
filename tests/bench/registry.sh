#!/usr/bin/env bash
# The registry's whole-file roads on a registry of a million entries (58 MB):
# the uninstall's rewrite against cp + fsync + mv of the same file, and the
# install's listing into the screen model against wc -l.
set -euo pipefail
build=$1
. "$(dirname "$0")/common.sh"
road="$(realpath "$build")/registry_road"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
lay_out_lord "$tmp"
lord="$tmp/LORD"
runs=${BENCH_REGISTRY_RUNS:-10}
sizes=(1000000)
if [ "${BENCH_QUICK:-}" = 1 ]; then
  sizes=(2000)
  runs=2
elif [ "${BENCH_LARGE:-}" = 1 ]; then
  sizes=(1000000 10000000)
fi

# $1 entries of about 58 bytes with a comment line every 100, then
# Kestrovar's entry, so that the listing reads the whole file and the
# rewrite has one entry to drop.
make_registry() {
  awk -v n="$1" 'BEGIN {
    printf ";Third-party modules of this game\r\n"
    for (i = 0; i < n; i++) {
      if (i % 100 == 0) printf ";Modules from %d on\r\n", i
      printf "C:\\DOORS\\M%07d\\MODULE.EXE *\r\n`2Module `0number %07d\r\n", i, i
    }
    printf "C:\\DOORS\\KESTO\\KESTO.EXE *\r\nKestrovar\r\n"
  }' >"$2"
}

# Median seconds of command $2 run $runs times with preparation $1.
time_it() {
  hyperfine -N --style none --warmup 1 --runs "$runs" --prepare "$1" \
    --export-csv "$tmp/t.csv" "$2" >/dev/null
  median_of "$tmp/t.csv"
}

declare -A rewrite
for n in "${sizes[@]}"; do
  [ "$n" -gt 1000000 ] && runs=3
  make_registry "$n" "$tmp/registry"
  restore="cp $tmp/registry $lord/3RDPARTY.DAT"
  eval "$restore"
  cd "$tmp/DOORS/KESTO"
  export KESTO_DRIVE_C="$tmp"
  copy="sh -c 'cp $lord/3RDPARTY.DAT $lord/copy && sync $lord/copy && mv $lord/copy $lord/3RDPARTY.DAT'"
  ours=$(time_it "sh -c '$restore && sync'" "$road remove")
  ref=$(time_it "sh -c '$restore && sync'" "$copy")
  rewrite[$n]=$ours
  row "uninstall's rewrite of a $n-entry registry" "$(ms "$ours")" \
    "cp + fsync + mv: $(ms "$ref")" "$(ratio "$ours" "$ref")" "≤ 1.1×"
  eval "$restore"
  ours=$(time_it "true" "$road scan")
  ref=$(time_it "true" "wc -l $lord/3RDPARTY.DAT")
  row "install's listing of a $n-entry registry into the screen model" \
    "$(ms "$ours")" "wc -l: $(ms "$ref")" "$(ratio "$ours" "$ref")" "≤ 3×"
  cd - >/dev/null
done
if [ ${#sizes[@]} -eq 2 ]; then
  small=${sizes[0]} large=${sizes[1]}
  row "rewrite of $large entries against $small" "$(ms "${rewrite[$large]}")" \
    "$(ms "${rewrite[$small]}")" "$(ratio "${rewrite[$large]}" "${rewrite[$small]}")" \
    "≤ 11×"
fi
