#!/usr/bin/env bash
# Checks that every tracked C++ source file is formatted as .clang-format says: prints the files
# that are not and fails. Without clang-format it says so and succeeds, so a machine without the
# tool can still build and test. The style file was tuned with clang-format 14 (Debian 12);
# other versions may disagree on a few constructs, so version 14 is preferred when present.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

formatter=""
for candidate in clang-format-14 clang-format; do
    if command -v "$candidate" >/dev/null 2>&1; then
        formatter="$candidate"
        break
    fi
done

if [ -z "$formatter" ]; then
    echo "clang-format not found, format check skipped"
    exit 0
fi

cd "$repo"

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files -- '*.h' '*.cpp')
else
    mapfile -t files < <(find bench editor engine files kestrel7 tessel tests -name '*.h' -o -name '*.cpp' 2>/dev/null | sort)
fi

if [ "${#files[@]}" -eq 0 ]; then
    echo "Format check: no C++ files found"
    exit 0
fi

# One run over all files; each file not formatted reports its first difference as an error.
status=0
report="$("$formatter" --style=file --dry-run --Werror --ferror-limit=1 "${files[@]}" 2>&1)" || status=$?

if [ "$status" -ne 0 ]; then
    unformatted="$(printf '%s\n' "$report" | sed -n 's/^\([^ ].*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u)"

    if [ -z "$unformatted" ]; then
        printf '%s\n' "$report" # clang-format itself failed, for instance on a broken style file
        exit "$status"
    fi

    echo "Not formatted as .clang-format says ($("$formatter" --version | head -n 1)):"
    printf '%s\n' "$unformatted" | sed 's/^/  /'
    echo "Fix with: $formatter -i <file>..."
    exit 1
fi

echo "Format check: ${#files[@]} files formatted"
