# Sourced by the scripts that remove or overwrite a directory they are
# given: each check runs before anything is touched, and prints the
# directory as an absolute path without a trailing /, or ends the script.
# Call them as `dir=$(work_dir "$2") || exit 1`.

# The mark that work_dir leaves in a directory it made, and the one that
# make_root.sh leaves in a root it completed.
work_mark=.demos-work-dir
root_mark=.demos-debian13-root

refuse() {
  echo "$(basename "$0"): refusing $*" >&2
  exit 1
}

# DIR, neither empty nor the file system's root, however it is written.
usable_dir() {
  [[ -n $1 ]] || refuse "an empty directory argument"
  local dir
  dir=$(realpath -m -- "$1") || refuse "$1: not a path"
  [[ $dir != / ]] || refuse "$1: it is the file system's root"
  printf '%s\n' "$dir"
}

# DIR, emptied for the script's own work, or made. A DIR that exists must
# hold the mark that work_dir leaves, so that no other directory is removed.
work_dir() {
  local dir
  dir=$(usable_dir "$1") || exit 1
  if [[ -e $dir || -L $dir ]]; then
    [[ -f $dir/$work_mark ]] ||
      refuse "$1: it exists and is not a work directory of these tests (no $work_mark in it)"
    rm -rf -- "$dir" || exit 1
  fi
  mkdir -p -- "$dir" && touch -- "$dir/$work_mark" || exit 1
  printf '%s\n' "$dir"
}

# Removes the work directory DIR when the script ends well; after a failure
# it stays, with the logs that tell it.
remove_when_done() {
  trap "status=\$?; ((status != 0)) || rm -rf -- $(printf %q "$1"); exit \$status" EXIT
}

# Whether DIR is a root that make_root.sh completed, with the toolchains
# the builds in it use: cmake and clang beside g++.
complete_root() {
  [[ -x $1/usr/bin/cmake && -x $1/usr/bin/clang++ && -f $1/$root_mark ]]
}
