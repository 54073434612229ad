# Sourced, or run to print the figure: the room (runner/room.hpp), what a
# program started now would be given, for the scripts that have no runner
# at hand (docs/pictures/draw.sh, tests/debian13/build_in_root.sh). It is
# the tests' and experiments/try's own reading, the runner's, built
# from the same sources with the budget's readers, so that the scripts and
# the tests never read free memory two ways; one compilation, two seconds.
#   room_read [ROOT...]     "MiB<TAB>what binds", for this process or each
#                           ROOT, a fixture's directory of proc/ and sys/
#   room_mib [ROOT...]      the MiB alone
#   room_binding [ROOT...]  what binds alone: "cgroup /sys/fs/cgroup/a (memory.high)"

room_sources=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# In a subshell of its own, so that its traps are its own: a configure that
# timeout ends (its signal goes to the whole group) leaves no directory.
room_read() (
  local cxx dir status
  for cxx in c++ g++ clang++ ""; do
    [[ -n $cxx ]] && command -v "$cxx" >/dev/null && break
  done
  if [[ -z $cxx ]]; then
    echo "room_read: free memory cannot be read: no C++ compiler (c++, g++ or clang++)" >&2
    return 1
  fi
  dir=$(mktemp -d "${TMPDIR:-/tmp}/room-XXXXXX") || return 1
  trap 'rm -rf -- "$dir"' EXIT
  trap 'exit 129' HUP
  trap 'exit 130' INT
  trap 'exit 143' TERM
  if CXX=$cxx bash "$room_sources/runner/build.sh" "$dir/runner" 2>"$dir/log"; then
    "$dir/runner" room "$@"
    status=$?
  else
    echo "room_read: free memory cannot be read: $(cat "$dir/log")" >&2
    status=1
  fi
  return "$status"
)

room_mib() {
  local lines
  lines=$(room_read "$@") && cut -f 1 <<<"$lines"
}

room_binding() {
  local lines
  lines=$(room_read "$@") && cut -f 2- <<<"$lines"
}

[[ ${BASH_SOURCE[0]} != "$0" ]] || room_mib "$@"
