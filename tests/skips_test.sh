#!/usr/bin/env bash
# skips.sh, the gate that fails CI on a skip it could have avoided, over the
# results of a run with a skip of each kind: a GoogleTest skip, a script's
# "SKIP:" line, experiments/try's "try: not run:". Each reason is told; a
# reason that DEMOS_SKIPS_ALLOWED does not name fails the run, one it names
# does not.
# usage: skips_test.sh SKIPS_SH
set -uo pipefail
[[ $# == 1 ]] || { echo "usage: skips_test.sh SKIPS_SH" >&2; exit 2; }
skips=$1
scratch=$(mktemp -d) || exit 1
trap 'rm -rf -- "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$scratch/build/Testing"
# As ctest --output-junit writes them: a tab before each testcase.
cat >"$scratch/build/Testing/results.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="Linux-c++" tests="4" failures="0" disabled="0" skipped="3" hostname="" time="1" timestamp="2026-12-31T00:00:00">
	<testcase name="Fillwatch.AnnouncesTheTable" classname="Fillwatch.AnnouncesTheTable" time="0.01" status="notrun">
		<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>
		<system-out>[ RUN      ] Fillwatch.AnnouncesTheTable
/src/tests/fillwatch_test.cpp:19: Skipped
fillwatch&apos;s table needs 2468 MiB of memory, and the machine has 2134 MiB free
[  SKIPPED ] Fillwatch.AnnouncesTheTable (0 ms)
</system-out>
	</testcase>
	<testcase name="ScriptsRefuseWrongDirectories" classname="ScriptsRefuseWrongDirectories" time="0.01" status="notrun">
		<skipped message="SKIP_RETURN_CODE=77"/>
		<system-out>SKIP: no mount namespace of its own
</system-out>
	</testcase>
	<testcase name="Experiment.a-lesson.sound" classname="Experiment.a-lesson.sound" time="0.5" status="notrun">
		<skipped message="SKIP_RETURN_CODE=5"/>
		<system-out>try: not run: fillwatch under ThreadSanitizer needs 4608 MiB, and the machine has 3000 MiB free
</system-out>
	</testcase>
	<testcase name="Growwatch.Stops" classname="Growwatch.Stops" time="0.2" status="run">
		<system-out>[       OK ] Growwatch.Stops (200 ms)
</system-out>
	</testcase>
</testsuite>
XML

# Unasked, it tells each skip and its reason, and fails nothing.
told=$(env -u DEMOS_SKIPS_ALLOWED bash "$skips" "$scratch/build") || fail "skips.sh failed where no skip was asked of it"
expected="skipped Fillwatch.AnnouncesTheTable: fillwatch's table needs 2468 MiB of memory, and the machine has 2134 MiB free
skipped ScriptsRefuseWrongDirectories: no mount namespace of its own
skipped Experiment.a-lesson.sound: fillwatch under ThreadSanitizer needs 4608 MiB, and the machine has 3000 MiB free"
[[ $told == "$expected" ]] || fail "skips.sh told: $told"

# A reason it does not allow fails, each test named.
refused=$(DEMOS_SKIPS_ALLOWED="the sanitizers must be the first library loaded" bash "$skips" "$scratch/build" 2>&1 >/dev/null)
status=$?
((status == 1)) || fail "skips.sh allowed skips for want of memory and a namespace (status $status)"
for name in Fillwatch.AnnouncesTheTable ScriptsRefuseWrongDirectories Experiment.a-lesson.sound; do
  [[ $refused == *"a skip that this run does not allow: $name"* ]] || fail "skips.sh did not name $name: $refused"
done

# Reasons it allows pass.
DEMOS_SKIPS_ALLOWED="needs 2468 MiB
no mount namespace
needs 4608 MiB" bash "$skips" "$scratch/build" >/dev/null || fail "skips.sh refused skips it was told to allow"
echo "skips.sh tells each skip and refuses those it does not allow"
