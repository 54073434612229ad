# Sourced by the scripts that build a copy of the sources.
source "$(dirname "${BASH_SOURCE[0]}")/dir_checks.sh"

# copy_sources SOURCE_DIR DEST [COMMAND...]: the sources alone into the
# directory DEST: not git's own files, not build/, and no other build tree
# or work directory in the tree either (an IDE's cmake-build-debug, a
# directory these scripts made), each known by the file that marks it.
# COMMAND, if given, writes the copy (runuser -u USER --, for another
# user's copy).
copy_sources() {
  local source_dir=$1 dest=$2
  shift 2
  tar -C "$source_dir" --exclude=./build --exclude=./.git --exclude-tag-all=CMakeCache.txt \
    --exclude-tag-all="$work_mark" -cf - . | "$@" tar -C "$dest" -xf -
}
