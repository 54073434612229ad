#!/usr/bin/env bash
# Runs the commands of the README's "First commands", those a learner copies
# first, with the programs built here, and checks that none takes more than
# 1 GiB. A program runs under an address-space bound of 1536 MiB, which
# growwatch keeps within as it keeps within the README's own limit; its
# resident peak (VmHWM) is read every 10 ms until it ends, or until
# growwatch has said that it stopped appending. An experiment's run is
# bounded by the need its file gives, past which try ends the program. The
# builds (cmake) are left out: they are the compiler's, and this build's.
# 77: too little memory free for the bound.
# usage: readme_first_commands.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
[[ $# == 2 ]] || { echo "usage: readme_first_commands.sh SOURCE_DIR BUILD_DIR" >&2; exit 2; }
source_dir=$1 build_dir=$2
most_mib=1024 bound_mib=1536
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/readme-first-XXXXXX") || exit 1
trap 'rm -rf -- "$work"' EXIT

commands=$(awk '/^## /{f = ($0 == "## First commands")} f && /^    [(a-z]/' "$source_dir/README.md" |
  sed 's/^    //' | grep -E '^(cmake |experiments/try |\(|build/)')
[[ -n $commands ]] || fail "no commands in the README's \"First commands\""

source "$source_dir/runner/room_mib.sh"
reading=$(room_read) || fail "the memory free cannot be read"
if ((${reading%%$'\t'*} < bound_mib)); then
  echo "SKIP: the first commands' check needs $bound_mib MiB, and ${reading%%$'\t'*} MiB are free (what limits it: ${reading#*$'\t'})"
  exit 77
fi

# The resident peak, in KiB, of the processes of group $1 that still run.
group_peak() {
  local p stat rest peak=0 kib
  for p in /proc/[0-9]*; do
    { stat=$(<"$p/stat"); } 2>/dev/null || continue
    rest=${stat##*) }
    read -r _ _ pgrp _ <<<"$rest"
    [[ $pgrp == "$1" ]] || continue
    kib=$(awk '/^VmHWM:/ {print $2}' "$p/status" 2>/dev/null)
    ((${kib:-0} > peak)) && peak=$kib
  done
  echo "$peak"
}

# run COMMAND: its resident peak in KiB, once it has ended or stopped.
run() {
  local out=$work/out peak=0 now group stopped=0 started=$SECONDS
  (ulimit -v $((bound_mib * 1024)); exec setsid bash -c "$1") >"$out" 2>&1 </dev/null &
  group=$!
  while kill -0 "$group" 2>/dev/null; do
    now=$(group_peak "$group")
    ((now > peak)) && peak=$now
    if grep -q '^growwatch: stopped appending' "$out"; then
      ((++stopped > 20)) && break
    fi
    ((SECONDS - started > 120)) && { kill -- "-$group"; fail "still running after 120 s: $1"; }
    sleep 0.01
  done
  kill -- "-$group" 2>/dev/null
  wait "$group" 2>/dev/null
  # The group's last processes, growwatch among them, gone before the next run.
  for _ in {1..200}; do
    kill -0 -- "-$group" 2>/dev/null || break
    sleep 0.01
  done
  echo "$peak"
}

while IFS= read -r command; do
  rest=$command
  while [[ -n $rest ]]; do
    part=${rest%% && *}
    [[ $part == "$rest" ]] && rest="" || rest=${rest#* && }
    case $part in
      "cmake --preset "* | "cmake --build "*) ;;
      "experiments/try "*)
        name=${part##* }
        need=$(sed -n -E 's/^need: ([0-9]+) MiB$/\1/p' "$source_dir/experiments/$name.patch")
        [[ -n $need ]] || fail "no need in experiments/$name.patch, for: $part"
        ((need <= most_mib)) || fail "$part may take $need MiB, more than $most_mib"
        echo "$part: at most $need MiB (its need)" ;;
      *)
        [[ $part == *build/release/* ]] || fail "not a command this check knows: $part"
        run_part=${part//build\/release\//$build_dir/}
        peak=$(run "$run_part") || exit 1
        echo "$part: at most $((peak / 1024)) MiB resident"
        ((peak <= most_mib * 1024)) || fail "$part took $((peak / 1024)) MiB, more than $most_mib" ;;
    esac
  done
done <<<"$commands"
echo "none of the first commands took more than $most_mib MiB"
