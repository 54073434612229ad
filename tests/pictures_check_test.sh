#!/usr/bin/env bash
# The pictures' check fails on a picture that does not hold: a copy of the
# pictures with one shape of growth.svg moved must fail draw.sh --check, on
# the lines it carries, before any run of the programs.
# usage: pictures_check_test.sh SOURCE_DIR
set -uo pipefail
[[ $# == 1 ]] || { echo "usage: pictures_check_test.sh SOURCE_DIR" >&2; exit 2; }
source_dir=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/pictures-check-XXXXXX") || exit 1
trap 'rm -rf -- "$work"' EXIT

cp -- "$source_dir"/docs/pictures/*.svg "$work/" || fail "copy of the pictures"
# The first shape drawn after the lines the picture carries, moved aside.
sed -i '0,/^<rect x="/s/^<rect x="\([0-9]*\)/<rect x="1\1/' "$work/growth.svg"
cmp -s "$work/growth.svg" "$source_dir/docs/pictures/growth.svg" && fail "growth.svg has no shape to move"
# Stand-ins for the programs: a check that goes on to a run leaves a mark.
printf '#!/bin/sh\ntouch "%s/ran"\nexit 1\n' "$work" >"$work/program"
chmod +x "$work/program"

out=$(bash "$source_dir/docs/pictures/draw.sh" --check "$work/program" "$work/program" "$work" 2>&1)
status=$?
echo "$out"
[[ $status == 1 ]] || fail "draw.sh --check ended with status $status on an altered growth.svg, not 1"
[[ ! -e $work/ran ]] || fail "draw.sh --check went on to run the programs past an altered growth.svg"
[[ $out == *"growth.svg is not what draw.sh draws from the lines it carries"* ]] ||
  fail "draw.sh --check did not say that growth.svg is not what it draws"
echo "draw.sh --check refuses a growth.svg whose drawing was altered, before any run"
