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

echo "package $deb: Depends: $depends"
