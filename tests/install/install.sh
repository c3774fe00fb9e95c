#!/usr/bin/env bash
# Installs the build into a temporary prefix, as a user's `cmake --install` would, and reads
# both manual pages from there with man.
# Run as: bash install.sh <build directory>
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
for exe in qcf qcf-cards; do
    [[ -x $prefix/bin/$exe ]] || { echo "FAIL: bin/$exe is not installed" >&2; exit 1; }
done
"$prefix/bin/qcf-cards" --version >/dev/null || { echo "FAIL: the installed qcf-cards does not run" >&2; exit 1; }

for page in qcf qcf-cards; do
    file=$prefix/share/man/man1/$page.1
    [[ -f $file ]] || { echo "FAIL: share/man/man1/$page.1 is not installed" >&2; exit 1; }
    # Warnings from the formatter (a bad macro, a missing font) fail the page too.
    text=$(MANWIDTH=80 MANPAGER=cat man --warnings -l "$file" 2>"$prefix/warnings")
    if [[ -s $prefix/warnings ]]; then
        echo "FAIL: man warns about $page.1:" >&2
        cat "$prefix/warnings" >&2
        exit 1
    fi
    for section in NAME SYNOPSIS DESCRIPTION FILES "EXIT STATUS" "SEE ALSO"; do
        grep -qx "$section" <<<"$text" || { echo "FAIL: $page(1) has no $section section" >&2; exit 1; }
    done
    grep -q "^ *$page - " <<<"$text" || { echo "FAIL: $page(1) does not name itself" >&2; exit 1; }
    echo "ok: $page(1) installed and read by man"
done
