# Shared by the whole-process benchmarks in this folder (sourced, not run).
# Each benchmark is run as `tests/bench/NAME.sh BUILD_DIR` from the source
# tree and prints its figures as rows of the table in docs/benchmarks.md:
#   | figure | measured | reference | ratio | target |
# BENCH_QUICK=1 asks for a tiny setting that only shows the benchmark still
# works; BENCH_LARGE=1 adds the slow runs. BENCH_RSS_RUNS and
# BENCH_REGISTRY_RUNS set the number of runs of rss.sh and registry.sh;
# BENCH_RSS_ALL=1 has rss.sh print every run's peak to standard error.

shopt -s inherit_errexit

# Seconds of the median run of the hyperfine CSV file $1.
median_of() { awk -F, 'NR == 2 { print $4 }' "$1"; }

# $1 / $2, two decimals.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

# Seconds as milliseconds, one decimal.
ms() { awk -v s="$1" 'BEGIN { printf "%.1f ms", s * 1000 }'; }

row() { printf '| %s | %s | %s | %s× | %s |\n' "$@"; }

# Lays out a LORD game below $1: LORD with its files, and the module's
# folder DOORS/KESTO with its KESTO.EXE.
lay_out_lord() {
  mkdir -p "$1/LORD" "$1/DOORS/KESTO"
  : >"$1/DOORS/KESTO/KESTO.EXE"
  : >"$1/LORD/LORD.EXE"
  : >"$1/LORD/LORD.DAT"
  printf ';IGM list\r\nC:\\DOORS\\BARAK\\BARAK.EXE *\r\n`2Barak'"'"'s `0House\r\n' \
    >"$1/LORD/3RDPARTY.DAT"
  : >"$1/LORD/lognow.txt"
}
