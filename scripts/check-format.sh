#!/bin/sh
# Checks that every C++ source and header of the project is laid out as
# .clang-format says: clang-format --dry-run --Werror over them all, which
# names each line that would change. The layout is clang-format 14's
# (another version may break some lines otherwise): without clang-format,
# or with another version, the check is skipped with a message (exit 77,
# which CTest counts as skipped). To lay a file out: clang-format -i FILE.
set -eu
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null 2>&1; then
    echo "clang-format is not installed (Debian package clang-format): the layout is not checked"
    exit 77
fi
version=$(clang-format --version | sed -n 's/.*version \([0-9][0-9]*\)\..*/\1/p')
if [ "$version" != 14 ]; then
    echo "clang-format ${version:-of an unknown version} is not 14, whose layout .clang-format describes: not checked"
    exit 77
fi
find platform texttools toolframe filecopy dirlist tests fuzz bench examples \
    \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -type f | sort | xargs -P 4 -n 16 clang-format --dry-run --Werror
echo "every source is laid out as .clang-format says"
