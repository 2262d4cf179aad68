#!/usr/bin/env bash
# The installed package at work: every program from /usr/bin answers
# --version and --help and does a short real run on a copy of the installed
# example project; every installed man page renders without a warning, and
# man finds the page of each language build.
set -euo pipefail
doc=/usr/share/doc/dostools
man_dir=/usr/share/man/man1
version=$(sed -n 's/^project(dostools VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../CMakeLists.txt")

fail() {
    echo "try_installed: $*" >&2
    exit 1
}

# Whether the text holds a line that matches the pattern (the whole output
# is taken first: grep -q ending a pipe early would fail it under pipefail).
holds() {
    grep -q -- "$2" <<<"$1"
}

for program in swaptext seektext trafil-en trafil-fr trafil-de ordix-en ordix-fr ordix-de; do
    [ -x "/usr/bin/$program" ] || fail "no /usr/bin/$program"
    [ "$("/usr/bin/$program" --version)" = "$program (dostools) $version" ] || fail "$program --version"
    # The usage line, in the build's language (Usage, Utilisation, Aufruf).
    out=$("/usr/bin/$program" --help) && holds "$out" "^[A-Za-z]* \{0,1\}: $program " || fail "$program --help"
    out=$(MANWIDTH=80 man "$program") && holds "$out" "$program" || fail "man $program"
done
"$(dirname "$0")/../docs/check_man_pages.sh" "$man_dir/swaptext.1" "$man_dir/seektext.1" "$man_dir/trafil.1" \
    "$man_dir/ordix.1"
[ -r "$doc/README.md" ] || fail "no README in $doc"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$doc"/examples/project/* "$work"/
mkdir "$work/SAVE"
cd "$work"
export DOS_DRIVES="C=$work" LC_ALL=C
out=$(/usr/bin/seektext MONITOR conout /U </dev/null) && holds "$out" "^Lines found: *[1-9]" || fail "seektext run"
for build in en fr de; do
    out=$("/usr/bin/trafil-$build" '*.*' SAVE </dev/null) && holds "$out" "^3 " || fail "trafil-$build run"
    rm -f SAVE/*
    out=$("/usr/bin/ordix-$build" '*.*' </dev/null) && holds "$out" "^MONITOR.ASM " || fail "ordix-$build run"
done
/usr/bin/swaptext MONITOR ConOut PutChar /N /U </dev/null >/dev/null || fail "swaptext run"
grep -q PutChar MONITOR.ASM || fail "swaptext changed nothing"
[ ! -e MONITOR.COP ] || fail "swaptext left its working copy"
echo "installed programs, man pages and documents work"
