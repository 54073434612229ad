# Sourced by the tests that run the README's demo commands, which build
# one program and then run it. Needs fail() from the script that sources it.

# readme_command SOURCE_DIR REGEX [PAGE]: the first command in PAGE (the
# README, or a page under docs/), on an indented line of its own, that the
# extended REGEX matches whole.
readme_command() {
  sed -n -E "s|^    ($2)$|\1|p" "$1/${3:-README.md}" | head -n 1
}

# run_demo COMMAND BUILD_DIR LOG: runs COMMAND in the current directory,
# with its output in LOG, and checks that it built its one program and
# nothing else. A ticktrio runs to its end, which must be "Finish!". A
# growwatch runs until it has written its first line or its own message; a
# stop at 0 rows is a skip (77): the machine had no room for a row, and the
# observer has none to show.
run_demo() {
  local first built group program fifo=$3.fifo
  [[ $1 =~ /(ticktrio|growwatch)/(ticktrio|growwatch) ]] || fail "no program of the demos run by: $1"
  program=${BASH_REMATCH[2]}
  if [[ $program == ticktrio ]]; then
    (ulimit -v 4194304; bash -c "$1") >"$3" 2>&1 || { cat "$3"; fail "the demo command failed: $1"; }
    [[ $(tail -n 1 "$3") == "Finish!" ]] || { cat "$3"; fail "ticktrio did not end on \"Finish!\": $1"; }
  else
    mkfifo "$fifo" || fail "mkfifo $fifo"
    # The command in a process group of its own, ended once the line has
    # come, since after a stop at 0 rows growwatch writes nothing more to end
    # on; the address-space limit bounds its memory.
    (ulimit -v 4194304; exec setsid bash -c "$1") >"$fifo" 2>&1 &
    group=$!
    first=$(tee "$3" <"$fifo" | {
      grep -m 1 -E '^(0x|thread 1, vec\.size\(\) = |growwatch: )'
      kill -- "-$group" 2>/dev/null
    })
    wait "$group"
    rm -f -- "$fifo"
    [[ -n $first ]] || { cat "$3"; fail "no line of growwatch's came from: $1"; }
    if [[ $first == "growwatch: stopped appending at 0 rows"* ]]; then
      echo "SKIP: the machine had no room for a row of growwatch's: $first"
      exit 77
    fi
    [[ $first != growwatch:* ]] || { cat "$3"; fail "growwatch ended its run: $first"; }
  fi
  built=$(cd "$2" && find . -type f -perm -u+x -not -path '*/CMakeFiles/*' | sort)
  [[ $built == "./$program/$program" ]] ||
    fail "the demo command built more than $program: $(echo $built)"
}
