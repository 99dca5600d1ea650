#!/usr/bin/env bash
# The Debian package of the build tree $1 (version $2), unpacked into a
# scratch root with dpkg -x: it holds the program and its manual page, names
# its libraries as dependencies, and the program runs from there.
set -euo pipefail
build="$1"
version="$2"
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIPPED: $tool is not installed (scripts/setup installs it)"
    exit 77
  fi
done
scratch="$(mktemp -d "${TMPDIR:-/tmp}/kesto-package.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

if ! (cd "$build" && timeout 100 cpack -G DEB -B "$scratch/out") \
    >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log" >&2
  fail "cpack"
fi
debs=("$scratch"/out/kestocfg_"$version"_*.deb)
[ -f "${debs[0]}" ] || fail "no package kestocfg_${version}_*.deb in $(ls "$scratch/out")"
deb="${debs[0]}"

depends="$(dpkg-deb -f "$deb" Depends)"
case "$depends" in *libc6*) ;; *) fail "Depends lacks libc6: $depends" ;; esac
case "$depends" in *libncurses*|*libtinfo*) ;; *) fail "Depends lacks ncurses: $depends" ;; esac
[ "$(dpkg-deb -f "$deb" Package)" = kestocfg ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"

root="$scratch/root"
dpkg -x "$deb" "$root"
program="$root/usr/bin/kestocfg"
[ -x "$program" ] || fail "no usr/bin/kestocfg in $(cd "$root" && find . -type f)"
gzip -t "$root/usr/share/man/man1/kestocfg.1.gz" || fail "no manual page"
zcat "$root/usr/share/man/man1/kestocfg.1.gz" | grep -q "^\.TH KESTOCFG 1 .*kestocfg $version" ||
  fail "manual page without its version"

got="$("$program" --version)"
[ "$got" = "kestocfg $version" ] || fail "--version said '$got'"

# A LORD game and a module folder (with its KESTO.EXE) on a drive C: of
# their own; the check finds the game and nothing installed, which is no
# error.
drive="$scratch/drive"
mkdir -p "$drive/LORD" "$drive/DOORS/KESTO"
: >"$drive/LORD/LORD.EXE"
: >"$drive/LORD/LORD.DAT"
: >"$drive/DOORS/KESTO/KESTO.EXE"
printf 'C:\\DOORS\\BARAK\\BARAK.EXE *\r\nBarak\r\n' >"$drive/LORD/3RDPARTY.DAT"
set +e
report="$(cd "$drive/DOORS/KESTO" && KESTO_DRIVE_C="$drive" "$program" --check 'C:\LORD' </dev/null 2>&1)"
status=$?
set -e
[ "$status" -eq 0 ] || fail "--check exited $status: $report"
case "$report" in
  *"note: LORD.EXE, LORD.DAT and 3RDPARTY.DAT are there"*) ;;
  *) fail "--check did not find the LORD game: $report" ;;
esac
echo "package $deb: Depends: $depends"
