#!/usr/bin/env bash
# Runs the example lines of README.md (the block between the markers
# "examples: begin" and "examples: end") the way a reader pastes them: in
# order, in one shell, at the top of a fresh clone whose build/bin holds the
# programs. Each line must end with its expected exit status and print its
# key line; the expectations below go line by line with the README's block,
# so a line added there needs its row here.
#
# With --commands it runs the README's Quick start and Install commands as
# written instead (see run_commands below).
#
# usage: docs/readme_examples.sh SOURCE_DIR BIN_DIR
#        docs/readme_examples.sh --commands SOURCE_DIR BUILD_DIR
set -u

# The indented command lines of README.md between "<!-- NAME: begin -->"
# and "<!-- NAME: end -->", without their indent.
readme_commands() {
    sed -n "/<!-- $2: begin -->/,/<!-- $2: end -->/p" "$1" | sed -n 's/^    //p'
}

# The Quick start commands, then the Install commands, each as written, at
# the top of a scratch clone whose build is the given build directory.
#
# Quick start: apt-get, cmake and ctest are stand-ins that write down how
# they were called (the build is the one this test runs in, and the packages
# are there already); the package script and the demonstration run for
# real. Each command must install its packages before it configures, with
# the package script's own list, and every package that configure asks for
# must be in that list.
#
# Install: in a mount namespace of its own, with /usr read-only and an empty
# /usr/local, the commands run for real (sudo runs its command; the stand-in
# apt-get shows the package file it is given instead of installing it): the
# programs land in /usr/local, cpack leaves the install manifest alone and
# warns of nothing, the package holds the copyright file and a maintainer,
# and the removal leaves /usr/local as it was.
run_commands() {
    local source_dir build_dir
    source_dir=$(cd "$1" && pwd) || return 2
    build_dir=$(cd "$2" && pwd) || return 2
    local readme="$source_dir/README.md"
    local quick install
    mapfile -t quick < <(readme_commands "$readme" commands)
    mapfile -t install < <(readme_commands "$readme" install)
    if [ ${#quick[@]} -ne 2 ] || [ ${#install[@]} -ne 4 ]; then
        echo "README.md has ${#quick[@]} Quick start and ${#install[@]} Install commands, this test knows 2 and 4" >&2
        return 1
    fi

    local scratch
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/dostools_commands.XXXXXX") || return 2
    # shellcheck disable=SC2064 # the path is known now
    trap "rm -rf '$scratch'" EXIT
    local clone="$scratch/clone" stand_ins="$scratch/stand-ins" log="$scratch/log" results="$scratch/results"
    mkdir -p "$clone" "$stand_ins/install" "$stand_ins/quick" "$results" || return 2
    cp -r "$source_dir/scripts" "$source_dir/examples" "$clone/" || return 2
    ln -s "$build_dir" "$clone/build" || return 2
    # Quick start's stand-ins: cmake, ctest, apt-get and sudo; Install's:
    # apt-get and sudo.
    local tool
    for tool in cmake ctest; do
        printf '#!/bin/sh\necho "%s $*" >>"%s"\n' "$tool" "$log" >"$stand_ins/quick/$tool"
    done
    printf '#!/bin/sh\necho "sudo $*" >>"%s"\nexec "$@"\n' "$log" >"$stand_ins/install/sudo"
    # A package file is shown instead of installed: its fields and its files.
    printf '%s\n' '#!/bin/sh' "echo \"apt-get \$*\" >>\"$log\"" \
        'if [ "$1" = install ] && [ -f "$2" ]; then' \
        '    dpkg-deb --field "$2" Package Maintainer && dpkg-deb --contents "$2"' \
        'fi' >"$stand_ins/install/apt-get"
    cp "$stand_ins/install/sudo" "$stand_ins/install/apt-get" "$stand_ins/quick/" || return 2
    chmod +x "$stand_ins"/quick/* "$stand_ins"/install/* || return 2

    local failures=0
    # fail WHAT WHY...: one failed check.
    fail() {
        echo "README command failed: $1" >&2
        shift
        printf '  %s\n' "$@" >&2
        failures=$((failures + 1))
    }

    # Quick start, with the stand-ins before everything else.
    local i
    for i in 0 1; do
        : >"$log"
        (cd "$clone" && env -u DOS_DRIVES -u DOS_LABELS -u DOS_PAUSE \
            PATH="$stand_ins/quick:/usr/sbin:/usr/bin:/sbin:/bin" bash -c "${quick[$i]}") >"$results/quick$i.out" 2>&1 </dev/null
        echo $? >"$results/quick$i.status"
        cp "$log" "$results/quick$i.log"
    done
    local option calls wanted update installed configure setting
    for i in 0 1; do
        calls="$results/quick$i.log"
        [ "$(cat "$results/quick$i.status")" = 0 ] ||
            fail "${quick[$i]}" "exit status $(cat "$results/quick$i.status")" "$(cat "$results/quick$i.out")"
        option=
        [ "$i" = 0 ] && option=--build
        # shellcheck disable=SC2086 # no option, no word
        wanted="apt-get -q install -y --no-install-recommends $("$source_dir/scripts/install-packages.sh" $option --list | tr '\n' ' ')"
        update=$(grep -n -m1 -x 'apt-get -q update' "$calls" | cut -d: -f1)
        installed=$(grep -n -m1 -x -F -- "${wanted% }" "$calls" | cut -d: -f1)
        configure=$(grep -n -m1 '^cmake -S ' "$calls" | cut -d: -f1)
        if [ -z "$update" ] || [ -z "$installed" ] || [ -z "$configure" ] ||
            [ "$update" -gt "$installed" ] || [ "$installed" -gt "$configure" ]; then
            fail "${quick[$i]}" "not apt-get update, the package script's packages, then configure:" "$(cat "$calls")"
        fi
        # Every -D names a setting the project has.
        for setting in $(grep '^cmake -S ' "$calls" | grep -o -- '-D[A-Z_]*=' | sed 's/^-D//; s/=$//'); do
            grep -q "^$setting:" "$build_dir/CMakeCache.txt" || fail "${quick[$i]}" "-D$setting is no setting of the project"
        done
    done
    grep -q -- '-DDOSTOOLS_TESTS=ON' "$results/quick1.log" && grep -q '^ctest --test-dir build ' "$results/quick1.log" ||
        fail "${quick[1]}" "it does not configure with the tests and run them:" "$(cat "$results/quick1.log")"
    # What configure looks for, the script installs: GoogleTest and every
    # package of configure's list of programs (program and package in pairs).
    local packages package
    packages=$("$source_dir/scripts/install-packages.sh" --list)
    for package in libgtest-dev $(sed -n '/^  set(tools /,/)/p' "$source_dir/CMakeLists.txt" |
        sed 's/set(tools//; s/)//' | tr -s ' ' '\n' | sed '/^$/d' | sed -n 'n;p'); do
        grep -q -x -F -- "$package" <<<"$packages" ||
            fail "configure" "it asks for $package, which the package script does not install"
    done

    # Install, in a namespace of its own.
    local session="$scratch/install.sh"
    {
        echo 'set -u'
        # /usr/local as on a fresh Debian system: bin and share/man are there.
        echo 'mount --bind /usr /usr && mount -o remount,bind,ro /usr && mount -t tmpfs none /usr/local || exit 98'
        echo 'mkdir -p /usr/local/bin /usr/local/share/man || exit 98'
        echo 'cd "$1" || exit 99'
        for i in "${!install[@]}"; do
            printf 'find /usr/local | sort >"%s/%d.before"\n' "$results" "$i"
            # Whatever a regression did, a removal by the manifest meets only
            # paths below /usr/local.
            if [[ ${install[$i]} == *install_manifest.txt* ]]; then
                printf 'if grep -q -v "^/usr/local/" build/install_manifest.txt; then exit 97; fi\n'
            fi
            printf '{\n%s\n} >"%s/%d.out" 2>&1 </dev/null\necho $? >"%s/%d.status"\n' \
                "${install[$i]}" "$results" "$i" "$results" "$i"
            printf 'cp build/install_manifest.txt "%s/%d.manifest" 2>/dev/null\n' "$results" "$i"
            printf '/usr/local/bin/ordix-en --version >"%s/%d.version" 2>&1\n' "$results" "$i"
        done
        echo 'exit 0'
    } >"$session"
    local namespace=(unshare --mount)
    [ "$(id -u)" -eq 0 ] || namespace+=(--map-root-user)
    # In a chroot the root is no mount point, and unshare cannot make the
    # mounts private. There the namespace keeps their propagation, which must
    # be private already so that nothing mounted here reaches the system: a
    # mount made below a shared one is shared too, so the mounts seen here
    # (/proc at least) tell.
    if ! "${namespace[@]}" true 2>/dev/null; then
        local mounts
        mounts=$(cat /proc/self/mountinfo 2>/dev/null)
        if [ -z "$mounts" ] || grep -q ' shared:' <<<"$mounts"; then
            fail "the namespace for the Install commands" "unshare cannot make the mounts private, and they are shared"
            return 1
        fi
        namespace+=(--propagation unchanged)
    fi
    : >"$log"
    env -u DOS_DRIVES -u DOS_LABELS -u DOS_PAUSE -u DESTDIR PATH="$stand_ins/install:/usr/sbin:/usr/bin:/sbin:/bin" \
        "${namespace[@]}" bash "$session" "$clone" >"$results/namespace.out" 2>&1
    local status=$?
    [ $status -eq 0 ] || fail "the namespace for the Install commands" "exit status $status" "$(cat "$results/namespace.out")"
    local got
    for i in "${!install[@]}"; do
        got=$(cat "$results/$i.status" 2>/dev/null || echo none)
        [ "$got" = 0 ] || fail "${install[$i]}" "exit status $got" "$(cat "$results/$i.out" 2>/dev/null)"
    done
    # The programs run from /usr/local; the manifest holds the copyright
    # file and the project's own folder.
    grep -q -x 'ordix-en (dostools) [0-9.]*' "$results/0.version" ||
        fail "${install[0]}" "no working /usr/local/bin/ordix-en:" "$(cat "$results/0.version")"
    grep -q -x /usr/local/share/doc/dostools "$results/0.manifest" &&
        grep -q -x /usr/local/share/doc/dostools/copyright "$results/0.manifest" ||
        fail "${install[0]}" "the manifest lacks the copyright file or the folder:" "$(cat "$results/0.manifest")"
    # The package: no warning, the manifest as it was, a maintainer, the copyright file.
    grep -q -i 'warning' "$results/1.out" && fail "${install[1]}" "cpack warns:" "$(cat "$results/1.out")"
    cmp -s "$results/0.manifest" "$results/1.manifest" || fail "${install[1]}" "the install manifest changed"
    grep -q -E '^Maintainer: [^<>]+ <[^<>@ ]+@[^<>@ ]+>$' "$results/1.out" ||
        fail "${install[1]}" "the package has no maintainer of the form Name <address>:" "$(cat "$results/1.out")"
    grep -q ' \./usr/share/doc/dostools/copyright$' "$results/1.out" ||
        fail "${install[1]}" "the package has no /usr/share/doc/dostools/copyright"
    # The removal: /usr/local exactly as before the install.
    diff -u "$results/0.before" "$results/3.before" >"$results/left" ||
        fail "${install[2]}" "/usr/local differs from before the install:" "$(cat "$results/left")"
    grep -q -x 'apt-get remove dostools' "$log" || fail "${install[3]}" "apt-get was not asked to remove dostools"

    if [ $failures -ne 0 ]; then
        echo "$failures checks of the README's commands failed" >&2
        return 1
    fi
    echo "the README's ${#quick[@]} Quick start and ${#install[@]} Install commands work"
}

if [ $# -eq 3 ] && [ "$1" = --commands ]; then
    run_commands "$2" "$3"
    exit
fi
if [ $# -ne 2 ]; then
    echo "usage: $0 SOURCE_DIR BIN_DIR" >&2
    echo "       $0 --commands SOURCE_DIR BUILD_DIR" >&2
    exit 2
fi
source_dir=$(cd "$1" && pwd)
bin_dir=$(cd "$2" && pwd)

# Exit status and an extended regular expression that some line of the
# output (standard output and standard error together, CR removed) must
# match (none: the line prints nothing to check), one row per example line.
expectations=(
    '0|'
    '0|'
    '0|'
    '0|'
    '0|^MONITOR\.ASM +801 \[ +801\] bytes   19\.12\.1989   10:30:00   A\.\.\.\.\.$'
    '0|^i +[0-9]+: ConOut:'
    '0|^Lines found: +5$'
    '0|^3 file\(s\) copied \(1 Kbytes and 466 bytes\)   $'
    '0|^Replacements: +[0-9]+'
    '0|^i +[0-9]+: PutChar:'
    '0|^C:\\MONITOR\.ASM +-> C:\\SAVE\\MONITOR\.ASM +  older  copied$'
    '0|^0 file\(s\) copied \('
    '0|^   5 file\(s\)  1496 '
    '0|^2 file\(s\) copied'
    '0|^   2 file\(s\) '
    '0|^C:\\MONITOR\.ASM +-> B:\\MONITOR\.ASM +  copied  source file deleted$'
    '0|^MONITOR\.ASM '
    '0|^Lines read: +1$'
    '0|^Lines read: +2$'
    '0|^ *9$'
    '0|^   6 file\(s\)  '
    '0|^exit status 0$'
    '0|^Usage: trafil-en '
    '0|^ordix-de \(dostools\) [0-9]+\.[0-9]+\.[0-9]+$'
    '0|^exit status 2$'
    '0|'
    '0|'
    '0|^3 file\(s\) copied \(1 Kbytes and 472 bytes\)   $'
    '0|^Replacements: +6$'
    '0|^Lines found: +6$'
)

readme="$source_dir/README.md"
mapfile -t lines < <(sed -n '/<!-- examples: begin -->/,/<!-- examples: end -->/p' "$readme" |
    sed '1d;$d' | sed '/^```/d')
if [ ${#lines[@]} -ne ${#expectations[@]} ]; then
    echo "README.md has ${#lines[@]} example lines, this test knows ${#expectations[@]}" >&2
    exit 1
fi

# A fresh clone as far as the examples can tell: the example project and the
# built programs in build/bin.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/dostools_readme.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
clone="$scratch/clone"
mkdir -p "$clone/examples" "$clone/build"
cp -r "$source_dir/examples/project" "$clone/examples/project"
ln -s "$bin_dir" "$clone/build/bin"
results="$scratch/results"
mkdir "$results"

# One shell runs every line in turn, as pasted, each with no standard input
# of its own but what the line gives it.
script="$scratch/session.sh"
{
    echo 'cd "$1" || exit 99'
    for i in "${!lines[@]}"; do
        printf '{\n%s\n} >"%s/%d.out" 2>&1 </dev/null\necho $? >"%s/%d.status"\n' \
            "${lines[$i]}" "$results" "$i" "$results" "$i"
    done
} >"$script"
env -u DOS_DRIVES -u DOS_LABELS -u DOS_VERSION -u DOS_PAUSE -u DOS_CURRENT LC_ALL=C.UTF-8 \
    PATH="/usr/bin:/bin" bash "$script" "$clone"

failures=0
for i in "${!lines[@]}"; do
    want_status=${expectations[$i]%%|*}
    pattern=${expectations[$i]#*|}
    status=$(cat "$results/$i.status" 2>/dev/null || echo "none")
    if [ "$status" != "$want_status" ] ||
        { [ -n "$pattern" ] && ! tr -d '\r' <"$results/$i.out" | grep -Eq -- "$pattern"; }; then
        echo "README example line $((i + 1)) failed: ${lines[$i]}" >&2
        echo "  exit status $status (want $want_status); no output line matches: $pattern" >&2
        sed 's/^/  | /' "$results/$i.out" >&2
        failures=$((failures + 1))
    fi
done
if [ $failures -ne 0 ]; then
    echo "$failures of ${#lines[@]} README example lines failed" >&2
    exit 1
fi
echo "all ${#lines[@]} README example lines work"
