#!/usr/bin/env bash
# Checks that the README stays one that a learner reads in one sitting: at
# most LINES lines, and at most WORDS words outside its code blocks (its
# indented lines), counted as `grep -v '^    ' README.md | wc -w` counts them.
# usage: readme_length.sh README [LINES WORDS]
set -uo pipefail
[[ $# == 1 || $# == 3 ]] || { echo "usage: readme_length.sh README [LINES WORDS]" >&2; exit 2; }
readme=$1 most_lines=${2:-400} most_words=${3:-3000}
[[ -r $readme ]] || { echo "readme_length.sh: cannot read $readme" >&2; exit 2; }
# A last line without its newline is a line too, and a fault of its own.
lines=$(awk 'END { print NR }' "$readme")
if [[ -s $readme && $(tail -c 1 "$readme" | od -An -c | tr -d ' ') != '\n' ]]; then
  echo "$readme: its last line has no newline"
  exit 1
fi
words=$(grep -v '^    ' "$readme" | wc -w)
echo "$readme: $lines lines (at most $most_lines), $words words outside its code blocks (at most $most_words)"
((lines <= most_lines && words <= most_words))
