# Sourced by the scripts that build a copy of the sources.

# copy_sources SOURCE_DIR DEST: the sources, without the build trees and
# git's own files, into the directory DEST.
copy_sources() {
  tar -C "$1" --exclude=./build --exclude=./.git -cf - . | tar -C "$2" -xf -
}
