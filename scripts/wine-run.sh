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
# Wine takes the console's code page from the locale: without a UTF-8 one
# (LANG unset, as on a minimal system or in a container) the programs'
# UTF-8 names and texts would come out in another code page. The user's own
# UTF-8 locale is kept; otherwise C.UTF-8, which every glibc has.
case "${LC_ALL:-${LC_CTYPE:-${LANG:-}}}" in
  *[Uu][Tt][Ff]-8* | *[Uu][Tt][Ff]8*) ;;
  *) export LC_ALL=C.UTF-8 ;;
esac
exec "$wine" "$@"
