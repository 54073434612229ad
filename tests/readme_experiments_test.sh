#!/usr/bin/env bash
# The README's table of the experiments is what `experiments/try --list`
# gives: every experiment, and for each what it takes out, its judge, its
# program and the memory it may take, as its file says.
# usage: readme_experiments_test.sh SOURCE_DIR
set -uo pipefail
[[ $# == 1 ]] || { echo "usage: readme_experiments_test.sh SOURCE_DIR" >&2; exit 2; }
source_dir=$1
fail() { echo "FAIL: $*" >&2; exit 1; }

listed=$(bash "$source_dir/experiments/try" --list) || fail "experiments/try --list"
# NAME|JUDGE|PROGRAM|MIB|WHAT IT TAKES OUT, from try's columns and from the
# README's rows (its backticks taken off).
from_try=$(tail -n +2 <<<"$listed" |
  awk '{ out = $5; for (i = 6; i <= NF; i++) out = out " " $i; print $1 "|" $2 "|" $3 "|" $4 "|" out }' | sort)
from_readme=$(grep -E '^\| `[a-z0-9-]+` \|' "$source_dir/README.md" | tr -d '`' |
  awk -F ' [|] ' '{ sub(/^[|] /, "", $1); print $1 "|" $3 "|" $4 "|" $5 "|" $2 }' | sort)
[[ -n $from_try ]] || fail "experiments/try --list lists nothing"
[[ $from_readme == "$from_try" ]] ||
  fail "the README's table is not what experiments/try --list gives:
$(diff <(echo "$from_try") <(echo "$from_readme"))"
echo "the README's table holds the $(wc -l <<<"$from_try") experiments as experiments/try --list gives them"
