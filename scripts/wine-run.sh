#!/bin/sh
# Runs a Windows program under Wine 64-bit, quietly and in a Wine prefix of
# its own (made at the first start, in a few seconds), so that no user's
# ~/.wine is touched: CMake's emulator for the cross-built tests, and the
# Windows end-to-end comparison's runner. The exit code passes through.
#   WINEPREFIX  the prefix (default: wine-prefix beside this build, or
#               ${TMPDIR:-/tmp}/dostools-wine-prefix)
set -eu
wine=${WINE:-/usr/lib/wine/wine64}
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
: "${WINEPREFIX:=${TMPDIR:-/tmp}/dostools-wine-prefix}"
export WINEPREFIX
export WINEDEBUG=-all
exec "$wine" "$@"
