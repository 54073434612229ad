#!/usr/bin/env bash
# Checks each `file:line` that the README's prose gives: it must follow the
# code it quotes, as "`CODE` (`FILE:LINE`)", and that line of FILE must hold
# CODE. A reference with no code before it, or to a line that holds other
# code, is shown with what the line holds. The reports quoted in code
# blocks are the tools' own words, of patched sources, and are left out.
# usage: readme_references.sh SOURCE_DIR [README]
set -uo pipefail
[[ $# == 1 || $# == 2 ]] || { echo "usage: readme_references.sh SOURCE_DIR [README]" >&2; exit 2; }
source_dir=$1 readme=${2:-$1/README.md}
# The prose as one line, so that inline code broken across lines is whole.
prose=$(grep -v '^    ' "$readme" | tr '\n' ' ' | tr -s ' ')
bad=0 checked=0
reference='`[A-Za-z0-9_./-]+\.(cpp|hpp|h|sh|cmake|txt):[0-9]+(-[0-9]+)?`'
all=$(grep -oE "$reference" <<<"$prose" | wc -l)
while IFS= read -r found; do
  [[ -n $found ]] || continue
  code=${found#\`} code=${code%%\` (*}
  place=${found##*(\`} place=${place%\`)}
  file=${place%:*} line=${place##*:}
  checked=$((checked + 1))
  # A range, FIRST-LAST, holds the code in its lines joined.
  held=$(sed -n "${line/-/,}p" "$source_dir/$file" 2>/dev/null | tr '\n' ' ')
  held=${held% }
  if [[ ! -f $source_dir/$file ]]; then
    echo "$place: no such file, for \`$code\`"
    bad=$((bad + 1))
  elif [[ $held != *"$code"* ]]; then
    echo "$place holds \"$held\", not \`$code\`"
    bad=$((bad + 1))
  fi
done < <(grep -oE '`[^`]+` \('"$reference"'\)' <<<"$prose")
if ((all != checked)); then
  echo "$((all - checked)) of the README's $all file:line references follow no code that they quote:"
  grep -oE '.{0,40}'"$reference" <<<"$prose" | grep -vE '`[^`]+` \('"$reference"'$'
  bad=$((bad + all - checked))
fi
echo "$checked references checked, $bad wrong"
((bad == 0 && checked > 0))
