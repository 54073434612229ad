# Sourced by the scripts that build a copy of the sources.
source "$(dirname "${BASH_SOURCE[0]}")/dir_checks.sh"

# copy_sources SOURCE_DIR DEST [COMMAND...]: the sources alone into the
# directory DEST, and no build tree or work directory below the top either
# (an IDE's cmake-build-debug, a directory these scripts made), each known
# by the file that marks it. COMMAND, if given, writes the copy (runuser -u
# USER --, for another user's copy).
copy_sources() {
  local source_dir=$1 dest=$2
  shift 2
  source_files "$source_dir" |
    tar -C "$source_dir" --null --verbatim-files-from --no-recursion -T - -cf - |
    "$@" tar -C "$dest" -xf -
  local status=("${PIPESTATUS[@]}")
  [[ ${status[*]} == "0 0 0" ]]
}

# The sources are the files git does not ignore: the ones it tracks, as they
# stand with the learner's edits, and the new ones it does not ignore; in a
# tree that is no git work tree (a copy made here), the files its .gitignore
# does not ignore. So a build at the top (cmake .) and a log being written
# there (tee test.log) stay behind, whole or not, as they stay out of git.
# Prints them relative to DIR, each ended by a NUL.
source_files() {
  local top git empty="" files path dir keep
  top=$(cd "$1" && pwd -P) || return 1
  command -v git >/dev/null ||
    { echo "copy_sources: needs git, to tell the sources from what is built beside them" >&2; return 1; }
  git=(git -C "$top")
  if [[ $(git -C "$top" rev-parse --show-toplevel 2>/dev/null) != "$top" ]]; then
    empty=$(mktemp -d) && git init -q --bare "$empty" || return 1
    git=(git --git-dir="$empty" --work-tree="$top" -C "$top")
  fi
  # Listed into a file and read from it, so that git's own status is the
  # one looked at.
  local list status=0
  list=$(mktemp) || return 1
  "${git[@]}" ls-files -z --cached --others --exclude-standard >"$list" || status=$?
  [[ -z $empty ]] || rm -rf -- "$empty"
  if ((status != 0)); then
    rm -f -- "$list"
    echo "copy_sources: git could not list the sources in $top (status $status)" >&2
    return 1
  fi
  mapfile -d '' -t files <"$list"
  rm -f -- "$list"
  local -A build_tree=()
  for path in "${files[@]}"; do
    keep=1 dir=$path
    while [[ $dir == */* ]]; do
      dir=${dir%/*}
      if [[ -z ${build_tree[$dir]+set} ]]; then
        build_tree[$dir]=no
        [[ -f $top/$dir/CMakeCache.txt || -f $top/$dir/$work_mark ]] && build_tree[$dir]=yes
      fi
      [[ ${build_tree[$dir]} == no ]] || { keep=0; break; }
    done
    # A tracked file the learner removed is not copied.
    ((keep)) && [[ -e $top/$path || -L $top/$path ]] && printf '%s\0' "$path"
  done
  return 0
}
