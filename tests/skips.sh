#!/usr/bin/env bash
# skips.sh BUILD_DIR: one line for each test that the last test run of
# BUILD_DIR skipped, with the reason it gave, read from the results that the
# test presets write (Testing/results.xml). Where DEMOS_SKIPS_ALLOWED is set
# (words of the reasons that may be given, one a line), a skip whose reason
# holds none of them fails: this says so and ends with 1.
set -uo pipefail
[[ $# == 1 ]] || { echo "usage: skips.sh BUILD_DIR" >&2; exit 2; }
results=$1/Testing/results.xml
[[ -r $results ]] || { echo "skips.sh: no test results in $results" >&2; exit 1; }

# NAME<TAB>REASON for each skipped test: a gtest skip's message, the lines
# between "...: Skipped" and "[  SKIPPED ]"; a script's "SKIP: ..." line;
# experiments/try's "try: not run: ..." line.
skipped=$(awk '
  function text(s) {
    gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s); gsub(/&apos;/, "\047", s)
    gsub(/&amp;/, "\\&", s); return s
  }
  /^\t<testcase name="/ {
    name = $0; sub(/^\t<testcase name="/, "", name); sub(/" classname=".*/, "", name)
    sub(/  # GetParam\(\) = .*/, "", name)
    skip = 0; out = 0; reason = ""; message = 0; next
  }
  /^\t\t<skipped message="SKIP_/ { skip = 1; next }
  skip && /^\t\t<system-out>/ { out = 1; sub(/^\t\t<system-out>/, "") }
  skip && out {
    line = $0; sub(/<\/system-out>$/, "", line)
    if (line ~ /^\[  SKIPPED \]/) message = 0
    else if (message) reason = reason (reason == "" ? "" : " ") line
    else if (line ~ /: Skipped$/) message = 1
    else if (line ~ /^SKIP: / && reason == "") reason = substr(line, 7)
    else if (line ~ /^try: not run: / && reason == "") reason = substr(line, 15)
    if ($0 ~ /<\/system-out>$/) out = 0
  }
  /^\t<\/testcase>/ && skip {
    printf "%s\t%s\n", text(name), (reason == "" ? "(no reason in its output)" : text(reason))
    skip = 0
  }' "$results")

[[ -n $skipped ]] || exit 0
refused=0
while IFS=$'\t' read -r name reason; do
  echo "skipped $name: $reason"
  [[ -v DEMOS_SKIPS_ALLOWED ]] || continue
  ok=""
  while IFS= read -r words; do
    [[ -n $words && $reason == *"$words"* ]] && ok=yes
  done <<<"$DEMOS_SKIPS_ALLOWED"
  [[ -n $ok ]] || { echo "skips.sh: a skip that this run does not allow: $name" >&2; refused=1; }
done <<<"$skipped"
exit "$refused"
