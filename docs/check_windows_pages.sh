#!/bin/sh
# The Windows build's man pages and README: each page renders without a
# warning (check_man_pages.sh), its HTML says what holds on Windows (the
# drives without DOS_DRIVES, a folder such as D:\src, the temporaries'
# names, the attributes) and nothing of the Linux host's, and the README
# tells how to run the programs from cmd and PowerShell.
# usage: docs/check_windows_pages.sh MAN_DIR README
set -u
man_dir=$1 readme=$2
here=$(cd "$(dirname "$0")" && pwd)
status=0
"$here/check_man_pages.sh" "$man_dir/swaptext.1" "$man_dir/seektext.1" "$man_dir/trafil.1" "$man_dir/ordix.1" || status=1
# has FILE TEXT / lacks FILE TEXT: fixed strings.
has() {
    grep -qF -- "$2" "$1" || { echo "$1 does not say \"$2\"" >&2; status=1; }
}
lacks() {
    ! grep -qF -- "$2" "$1" || { echo "$1 still says \"$2\"" >&2; status=1; }
}
for page in swaptext seektext trafil ordix; do
    html=$man_dir/$page.html
    has "$html" 'C=D:\src;D=E:\data'
    has "$html" 'mapped network and SUBST'
    has "$html" 'set DOS_DRIVES=C=D:\src'
    has "$html" '$env:DOS_DRIVES'
    has "$html" 'daylight-saving rules Windows keeps'
    lacks "$html" '/home/ann'
    lacks "$html" "root is the host's"
    lacks "$html" 'LC_CTYPE'
done
has "$man_dir/trafil.html" '.NAME;PID-N'
lacks "$man_dir/trafil.html" 'without any name'
has "$man_dir/ordix.html" 'own attribute as Windows keeps it'
lacks "$man_dir/ordix.html" 'a name beginning with a dot'
for text in 'From cmd' 'From PowerShell' 'set DOS_DRIVES=C=D:\src' "\$env:DOS_DRIVES = 'C=D:\src" '%~dp0..\src' \
    '\\server\share' '.NAME;PID-N' 'TZ variable' '$LASTEXITCODE' 'is in use by another program'; do
    has "$readme" "$text"
done
lacks "$readme" '@PROJECT_VERSION@'
exit $status
