#!/usr/bin/env bash
# Checks that every C++ source of the tree (its .cpp and .hpp files, as
# copy_sources.sh tells the sources from what is built beside them) is as
# clang-format 14 formats it under .clang-format, and names each one that
# is not. Another version of clang-format formats some lines otherwise, so
# with none or another this skips (77).
# usage: format_check.sh SOURCE_DIR [CLANG_FORMAT]
set -uo pipefail
[[ $# == 1 || $# == 2 ]] || { echo "usage: format_check.sh SOURCE_DIR [CLANG_FORMAT]" >&2; exit 2; }
source_dir=$1 clang_format=${2:-clang-format}
skip="SKIP: needs clang-format 14, whose formatting the tree follows"
version=$("$clang_format" --version 2>/dev/null) || { echo "$skip (there is no $clang_format)"; exit 77; }
[[ $version =~ clang-format\ version\ 14\. ]] || { echo "$skip (there is $version)"; exit 77; }
source "$(dirname "$0")/../runner/copy_sources.sh"
list=$(mktemp) || exit 2
trap 'rm -f -- "$list"' EXIT
source_files "$source_dir" >"$list" || { echo "format_check.sh: cannot list the sources of $source_dir" >&2; exit 2; }
mapfile -d '' -t files < <(grep -zE '\.(cpp|hpp)$' "$list")
((${#files[@]} > 0)) || { echo "format_check.sh: no C++ files in $source_dir" >&2; exit 2; }
# Each file that differs, with the first line where it does (or why
# clang-format could not read it).
differ=()
for file in "${files[@]}"; do
  said=$(cd "$source_dir" && "$clang_format" --dry-run -Werror "$file" 2>&1 >/dev/null) && continue
  said=$(head -n 1 <<<"$said")
  [[ $said == "$file:"* ]] || said="$file: ${said:-$clang_format failed without a word}"
  differ+=("$said")
done
echo "${#files[@]} C++ files checked, ${#differ[@]} not as $clang_format formats them"
((${#differ[@]} == 0)) && exit 0
printf '  %s\n' "${differ[@]}"
echo "format them with: clang-format -i FILE..."
exit 1
