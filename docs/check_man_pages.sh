#!/bin/sh
# Renders each man page given with mandoc's and groff's checks on and fails
# on any message at all: a warning is a fault of the page.
# usage: docs/check_man_pages.sh PAGE.1...
set -u
status=0
for page in "$@"; do
    if ! [ -r "$page" ]; then
        echo "$page: cannot be read" >&2
        status=1
        continue
    fi
    messages=$(mandoc -T lint -W warning "$page" 2>&1)
    if [ $? -ne 0 ] || [ -n "$messages" ]; then
        printf 'mandoc -T lint -W warning %s:\n%s\n' "$page" "$messages" >&2
        status=1
    fi
    # -t: the tables go through tbl, as man sends them.
    messages=$(LC_ALL=C.UTF-8 groff -t -man -ww -z "$page" 2>&1)
    if [ $? -ne 0 ] || [ -n "$messages" ]; then
        printf 'groff -t -man -ww -z %s:\n%s\n' "$page" "$messages" >&2
        status=1
    fi
    # The text as a reader sees it on an 80-column terminal: no line wider.
    wide=$(mandoc -T ascii -O width=78 "$page" 2>&1 | sed 's/.\x08//g' | awk 'length > 80')
    if [ -n "$wide" ]; then
        printf '%s: lines wider than 80 columns:\n%s\n' "$page" "$wide" >&2
        status=1
    fi
done
[ $# -gt 0 ] || { echo "usage: $0 PAGE.1..." >&2; status=2; }
exit $status
