# Sourced by the tests that run the README's demo commands, which build
# growwatch and then run it. Needs fail() from the script that sources it.

# readme_command SOURCE_DIR REGEX: the first command in the README, on an
# indented line of its own, that the extended REGEX matches whole.
readme_command() {
  sed -n -E "s|^    ($2)$|\1|p" "$1/README.md" | head -n 1
}

# run_demo COMMAND BUILD_DIR LOG: runs COMMAND in the current directory,
# with its output in LOG, until growwatch has written its first line, and
# checks that it built growwatch and nothing else.
run_demo() {
  local first built
  # growwatch ends when grep has its line and goes away; the address-space
  # limit bounds it if it does not.
  first=$( (ulimit -v 4194304; bash -c "$1") 2>&1 | tee "$3" |
    grep -m 1 -E '^(0x|thread 1, vec\.size\(\) = )')
  [[ -n $first ]] || { cat "$3"; fail "no line of growwatch's came from: $1"; }
  built=$(cd "$2" && find . -type f -perm -u+x -not -path '*/CMakeFiles/*' | sort)
  [[ $built == ./growwatch/growwatch ]] ||
    fail "the demo command built more than growwatch: $(echo $built)"
}
