#!/usr/bin/env bash
# The Debian package of the build tree $1 (package version $2): lintian finds
# no error or warning in it (where lintian is installed), its program is
# hardened (where hardening-check is; its functions fortified unless $3 is
# "no", for a build that does not optimize), and installed with dpkg into a
# scratch root it holds the program, its manual page and its documents, runs
# from there, and its removal leaves the root as it was.
set -euo pipefail
build="$1"
version="$2"
fortified="${3:-yes}"
top="$(cd "$(dirname "$0")/.." && pwd)"
for tool in cpack dpkg dpkg-deb dpkg-shlibdeps; do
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
for lib in libc6 libstdc++6 libtinfo; do
  case "$depends" in *"$lib"*) ;; *) fail "Depends lacks $lib: $depends" ;; esac
done
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = kestocfg ] || fail "package name"
[ "$(field Version)" = "$version" ] || fail "package version $(field Version)"
[ "$(field Section)" = misc ] || fail "section $(field Section)"
[ "$(field Suggests)" = "dos2unix, dosbox | dosemu2" ] || fail "suggests $(field Suggests)"

if command -v lintian >/dev/null; then
  "$top/scripts/lint-package" "$deb" || fail "lintian"
else
  echo "lintian is not installed: not checked (scripts/setup installs it)"
fi

# A root of its own, with an empty package database.
root="$scratch/root"
admin="$root/var/lib/dpkg"
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers" "$root/var/log"
: >"$admin/status"
: >"$admin/available"
# Everything but the database's own bookkeeping, which dpkg keeps.
tree() { (cd "$root" && find . -path ./var/lib/dpkg -prune -o -print | sort); }
before="$(tree)"
dpkg_root() {
  # The libraries it depends on are the host's, not in the scratch root.
  dpkg --root="$root" --log="$scratch/dpkg.log" --force-depends \
    --force-not-root --force-script-chrootless "$@" >>"$scratch/dpkg.out" 2>&1 ||
    { cat "$scratch/dpkg.out" >&2; fail "dpkg $*"; }
}
dpkg_root --install "$deb"
[ "$(dpkg-query --admindir="$admin" -W -f='${Status} ${Version}' kestocfg)" = \
  "install ok installed $version" ] || fail "dpkg does not list it installed"

program="$root/usr/bin/kestocfg"
[ -x "$program" ] || fail "no usr/bin/kestocfg in $(cd "$root" && find . -type f)"
for doc in copyright changelog.Debian.gz README.md.gz; do
  [ -s "$root/usr/share/doc/kestocfg/$doc" ] || fail "no /usr/share/doc/kestocfg/$doc"
done
# (Each text is read whole first: grep -q ends a pipe early, and pipefail
# would take the writer's broken pipe for a failure.)
first_line() { sed -n 1p <<<"$1"; }
[ "$(first_line "$(cat "$root/usr/share/doc/kestocfg/copyright")")" = \
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
  fail "copyright not in the machine-readable format"
case "$(first_line "$(zcat "$root/usr/share/doc/kestocfg/changelog.Debian.gz")")" in
  "kestocfg ($version) "*) ;;
  *) fail "changelog does not start with $version" ;;
esac

if command -v hardening-check >/dev/null; then
  # Debian 12's C start files carry no control-flow mark, so no program
  # linked there has one: that check is left out.
  checks=(--nocfprotection)
  [ "$fortified" = yes ] || checks+=(--nofortify)
  hardening-check "${checks[@]}" "$program" || fail "hardening-check"
else
  echo "hardening-check is not installed: not checked (devscripts)"
fi

got="$("$program" --version)"
[ "$got" = "kestocfg ${version%-*}" ] || fail "--version said '$got'"

page="$root/usr/share/man/man1/kestocfg.1.gz"
grep -q "^\.TH KESTOCFG 1 .*kestocfg ${version%-*}" <<<"$(zcat "$page")" ||
  fail "manual page without its version"
if command -v man >/dev/null; then
  shown="$(MANWIDTH=80 LC_ALL=C.UTF-8 man -l -P cat "$page" 2>"$scratch/man.err")" ||
    fail "man -l: $(cat "$scratch/man.err")"
  [ ! -s "$scratch/man.err" ] || fail "man -l warns: $(cat "$scratch/man.err")"
  grep -q "kestocfg - install the Kestrovar module into a LORD game" <<<"$(tr -s ' ' <<<"$shown")" ||
    fail "man -l shows no NAME line: $shown"
else
  echo "man is not installed: the page is not shown (man-db)"
fi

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

dpkg_root --purge kestocfg
after="$(tree)"
[ "$before" = "$after" ] ||
  fail "left behind after the removal: $(diff <(echo "$before") <(echo "$after") | grep '^>')"
dpkg-query --admindir="$admin" -W kestocfg >/dev/null 2>&1 &&
  fail "the package database still knows kestocfg"
leftover="$(find "$admin/info" -name 'kestocfg.*')"
[ -z "$leftover" ] || fail "the package database keeps $leftover"
echo "package $deb: Depends: $depends; installed, run and removed in $root"
