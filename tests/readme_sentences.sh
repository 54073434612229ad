#!/usr/bin/env bash
# Counts the README's sentences of more than 40 words, alt text included,
# and shows each with its line and its length; status 1 where there is one.
# A sentence ends at ".", "!" or "?" before a space, at the end of a
# paragraph, a list item or an alt text. Code blocks, tables and link
# targets are left out; inline code counts its words, and ends no sentence.
# usage: readme_sentences.sh README [MOST]
set -uo pipefail
[[ $# == 1 || $# == 2 ]] || { echo "usage: readme_sentences.sh README [MOST]" >&2; exit 2; }
LC_ALL=C awk -v most="${2:-40}" '
  function finish() {
    if (words > most) {
      long++
      printf "line %d, %d words: %s\n", from, words, text
    }
    words = 0; text = ""
  }
  # incode: inside inline code, which may go on to the next line.
  function prose(s, line,   n, i, t, tok, code, parts, k) {
    # Link targets and images: keep the words, drop the paths.
    gsub(/\]\([^)]*\)/, "]", s)
    n = split(s, parts, "`")
    for (k = 1; k <= n; k++) {
      if (k > 1) incode = !incode
      code = incode
      t = split(parts[k], tok, /[ \t]+/)
      for (i = 1; i <= t; i++) {
        if (tok[i] !~ /[[:alnum:]]/) {
          # Punctuation after inline code: "`main`." ends its sentence.
          if (!code && words > 0 && tok[i] ~ /^[^[:alnum:]]*[.!?][)*_"]*$/) finish()
          continue
        }
        if (words == 0) from = line
        words++
        text = text (text == "" ? "" : " ") tok[i]
        if (!code && tok[i] ~ /[.!?][)*_"]*$/) finish()
      }
    }
  }
  /^```/ { fenced = !fenced; finish(); incode = 0; next }
  fenced { next }
  /^    / || /^\|/ || /^[ \t]*$/ || /^#/ { finish(); incode = 0; next }
  {
    s = $0
    if (s ~ /^[ \t]*[-*] /) { finish(); incode = 0; sub(/^[ \t]*[-*] /, "", s) }
    # An image: its alt text is a sentence or more of its own.
    while (match(s, /!\[[^]]*\]/)) {
      finish()
      prose(substr(s, RSTART + 2, RLENGTH - 3), NR)
      finish()
      s = substr(s, 1, RSTART - 1) substr(s, RSTART + RLENGTH)
    }
    gsub(/\*\*|\*/, "", s)
    prose(s, NR)
  }
  END { finish(); printf "%d sentences of more than %d words\n", long, most; exit long > 0 }
' "$1"
