#!/usr/bin/env bash
# Draws the pictures of docs/pictures/ from real runs of growwatch and
# ticktrio. With --check it draws nothing there, and checks instead that
# the pictures still hold: each carries the lines of the run it was drawn
# from, says of them only what they show, and is what this script draws
# from them now; and a fresh run shows the same (its addresses are its
# own: the same claims must hold of them).
# usage: draw.sh [--check] GROWWATCH TICKTRIO [DIR]
#   DIR: where to draw them, or the pictures to check, by default beside
#   this script. The pictures' own lines are checked first, before any run:
#   a picture that does not hold of them fails at once.
# growwatch runs under a data-size limit of 1 GiB, through a pipe that ends
# it once it has stopped and the observer has shown the table as it stands;
# it needs 1280 MiB free (77 where less is free).
set -uo pipefail
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
check=0
if [[ ${1-} == --check ]]; then
  check=1
  shift
fi
if ! [[ $# == 2 || $# == 3 ]]; then
  echo "usage: draw.sh [--check] GROWWATCH TICKTRIO [DIR]" >&2
  exit 2
fi
growwatch=$1 ticktrio=$2 dir=${3:-$here}
sources=$here/../..
limit_kib=1048576
need_mib=1280
# Lines of the observer's after the stop, showing the table as it stands.
after_stop=15000
pictures=(growth handles interleave memory)

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/pictures-XXXXXX") || exit 1
pid=""
filter=""
trap '[[ -z $pid ]] || kill "$pid" 2>/dev/null; [[ -z $filter ]] || kill "$filter" 2>/dev/null; rm -rf -- "$work"' EXIT

draw() { # PICTURE DATA: the SVG on standard output
  local parts=(-f "$here/svg.awk")
  [[ $1 == growth || $1 == interleave ]] && parts=(-f "$here/pieces.awk" "${parts[@]}")
  awk "${parts[@]}" -f "$here/$1.awk" "$2"
}

claims() { # PICTURE DATA
  awk -v picture="$1" -f "$here/pieces.awk" -f "$here/svg.awk" -f "$here/claims.awk" "$2"
}

# The lines a picture carries, those it was drawn from.
carried() {
  sed -n '/^<!-- drawn by docs\/pictures\/draw.sh from these lines of a real run:$/,/^-->$/p' "$1" | sed '1d;$d'
}

# main's statements that make, move or join ticktrio's handles, and its
# Finish!, in their order in the source.
handle_code() {
  sed -n -E 's/^ *((std::j?thread t[0-9]+.*|t[0-9]+\.join\(\);|.*"Finish!".*))$/code \1/p' \
    "$sources/ticktrio/main.cpp"
}

# Whether growwatch's run can have what it needs: its limit, and the
# memory that the tests' own reading finds free for a program started now.
free_check() {
  local reading free
  if ((${DEMOS_MEMORY_NEED_MIB:-$need_mib} < need_mib)); then
    fail "growwatch's run needs $need_mib MiB, more than the $DEMOS_MEMORY_NEED_MIB MiB its test declares"
  fi
  if ! (ulimit -d "$limit_kib") 2>/dev/null; then
    ((check)) || fail "the data-size limit cannot be set to $limit_kib KiB: its hard limit is $(ulimit -Hd)"
    echo "SKIP: the data-size limit cannot be set to $limit_kib KiB for growwatch: its hard limit is $(ulimit -Hd)"
    exit 77
  fi
  source "$sources/runner/room_mib.sh"
  reading=$(room_read) || fail "the memory free for growwatch cannot be read"
  free=${reading%%$'\t'*}
  if ((free < need_mib)); then
    ((check)) || fail "growwatch's run needs $need_mib MiB, and $free MiB are free for it"
    echo "SKIP: growwatch's run needs $need_mib MiB, and $free MiB are free for it (what limits it: ${reading#*$'\t'})"
    exit 77
  fi
}

# One run of growwatch under the limit, its output through a pipe into
# $work/out, its resident memory read every 10 ms into $work/memory.data.
run_growwatch() {
  local start now rss key value _ stopped=-1 samples="" never
  rm -f -- "$work/pipe" "$work/err" "$work/reached"
  mkfifo "$work/pipe" || fail "mkfifo"
  # The observer's lines of the table as it stands, once the stop has come,
  # end the run: the filter ends, and growwatch with the pipe.
  awk -v err="$work/err" -v after="$after_stop" -v reached="$work/reached" '
    { print }
    !rows && NR % 256 == 0 {
      if ((getline message < err) > 0 && message ~ /^growwatch: stopped appending at [1-9][0-9]* rows?: /) {
        rows = message
        sub(/^growwatch: stopped appending at /, "", rows)
        sub(/ .*/, "", rows)
        shown = "thread 1, vec.size() = " rows ", "
      }
      close(err)
    }
    rows && index($0, shown) == 1 && ++seen == after { print "" >reached; exit }' \
    <"$work/pipe" >"$work/out" &
  filter=$!
  exec {never}<> <(:)
  start=${EPOCHREALTIME/./}
  (ulimit -d "$limit_kib" && exec "$growwatch") >"$work/pipe" 2>"$work/err" &
  pid=$!
  while :; do
    now=${EPOCHREALTIME/./}
    rss=""
    { while read -r key value _; do
        [[ $key == VmRSS: ]] && { rss=$value; break; }
      done <"/proc/$pid/status"; } 2>/dev/null
    # A process that has ended has no resident memory to tell.
    [[ -n $rss ]] || break
    samples+="sample $(((now - start) / 1000)) $rss"$'\n'
    if ((stopped < 0)) && [[ -s $work/err ]]; then
      stopped=$(((now - start) / 1000))
      grep -q '^growwatch: stopped appending at 0 rows' "$work/err" && break
    fi
    if ((rss > limit_kib + 65536 || now - start > 300000000)); then
      kill "$pid"
      fail "growwatch held $rss KiB after $(((now - start) / 1000000)) s: its limit did not stop it"
    fi
    read -r -t 0.01 -u "$never" || true
  done
  exec {never}<&-
  kill "$pid" 2>/dev/null
  wait "$pid"
  pid=""
  wait "$filter"
  filter=""
  [[ -e $work/reached ]] || fail "growwatch ended before it stopped and showed its table: $(cat "$work/err")"
  {
    echo "limit $limit_kib"
    echo "stop $(head -n 1 "$work/err")"
    echo "stopped $stopped"
    printf '%s' "$samples"
  } >"$work/memory.data"
  if ! grep -q 'the data-size limit leaves it$' "$work/err"; then
    # Memory that others took meanwhile.
    free_check
    fail "growwatch stopped at another limit than its data-size limit: $(cat "$work/err")"
  fi
  # Its growth reports and a stretch where its threads' lines were cut.
  awk -f "$here/pieces.awk" -f "$here/scan.awk" "$work/out" >"$work/scan"
  if grep -q '^unread' "$work/scan"; then
    fail "growwatch's output has lines that are not whole pieces of its threads' lines:" \
      "$(sed -n 's/^unread\t//p' "$work/scan" | head -n 8)"
  fi
  {
    sed -n 's/^report\t/report /p' "$work/scan"
    echo "stop $(head -n 1 "$work/err")"
  } >"$work/growth.data"
  local cut
  cut=$(sed -n 's/^inside\t//p' "$work/scan" | head -n 1)
  [[ -n $cut ]] || cut=$(sed -n 's/^cut\t\([0-9]*\)\t.*/\1/p' "$work/scan" | head -n 1)
  sed -n "s/^cut\t$cut\t/line /p" "$work/scan" >"$work/interleave.data"
}

run_ticktrio() {
  local start end status
  start=${EPOCHREALTIME/./}
  (ulimit -v 1048576 && exec timeout 120 "$ticktrio") >"$work/ticktrio.out" 2>"$work/ticktrio.err"
  status=$?
  end=${EPOCHREALTIME/./}
  {
    handle_code
    echo "count Thread 1: $(grep -o 'Thread 1: ' "$work/ticktrio.out" | wc -l)"
    echo "count Thread 2: $(grep -o 'Thread 2: ' "$work/ticktrio.out" | wc -l)"
    echo "last $(tail -n 1 "$work/ticktrio.out")"
    echo "status $status"
    awk -v us=$((end - start)) 'BEGIN { printf "seconds %.2f\n", us / 1e6 }'
  } >"$work/handles.data"
}

if ((check)); then
  for picture in "${pictures[@]}"; do
    [[ -f $dir/$picture.svg ]] || fail "no $picture.svg in $dir"
    carried "$dir/$picture.svg" >"$work/carried-$picture.data"
    problems=$(claims "$picture" "$work/carried-$picture.data") ||
      fail "$picture.svg shows what its own run's lines do not: $problems"
    draw "$picture" "$work/carried-$picture.data" >"$work/again-$picture.svg" ||
      fail "$picture.svg cannot be drawn from the lines it carries"
    cmp -s "$work/again-$picture.svg" "$dir/$picture.svg" ||
      fail "$picture.svg is not what draw.sh draws from the lines it carries: draw it again (docs/tests.md)"
  done
  diff <(handle_code) <(grep '^code ' "$work/carried-handles.data") >/dev/null ||
    fail "handles.svg shows other statements than ticktrio/main.cpp's: draw it again (docs/tests.md)"
fi
free_check
if ((check)); then
  # Up to three fresh runs, each miss shown. Once in some hundred runs on 2
  # busy cores, the reading of a stretch where the threads' pieces were cut
  # gave a report that breaks its form, where the pieces can also be read
  # otherwise; a picture whose claims a changed program breaks fails all three.
  for run in 1 2 3; do
    run_growwatch
    run_ticktrio
    missed=""
    for picture in "${pictures[@]}"; do
      if [[ $picture == interleave && ! -s $work/interleave.data ]]; then
        echo "interleave: no line of this run held both threads' pieces, as it goes; its picture is checked alone"
        continue
      fi
      if ! problems=$(claims "$picture" "$work/$picture.data"); then
        missed="a fresh run does not show what $picture.svg shows: $problems"
        break
      fi
      draw "$picture" "$work/$picture.data" >"$work/fresh-$picture.svg" ||
        fail "$picture.svg cannot be drawn from a fresh run"
    done
    [[ -n $missed ]] || break
    ((run < 3)) || fail "$missed (3 runs of 3)"
    echo "run $run of at most 3: $missed; the lines it was read from:"
    grep -B 2 -A 2 -F -- "$(grep -o 'capacity grow: [0-9]*' <<<"$missed" | head -n 1)" "$work/out" | head -n 12
  done
  echo "the pictures hold of the runs they carry and of a fresh run:" \
    "$(grep -c '^report ' "$work/growth.data") growth reports, the stop, ticktrio's $(grep -o 'Thread [12]: ' "$work/ticktrio.out" | wc -l) lines and Finish!"
  exit 0
fi

# A run where the threads' pieces share a line, as many runs have, and
# best one where a whole report fell inside an observation line, and
# nothing else: the plainest to follow.
for try in {1..40}; do
  run_growwatch
  grep -q '^inside' "$work/scan" && break
  [[ -s $work/interleave.data && $try -ge 30 ]] && break
done
[[ -s $work/interleave.data ]] || fail "in 40 runs no line held both threads' pieces"
run_ticktrio
for picture in "${pictures[@]}"; do
  problems=$(claims "$picture" "$work/$picture.data") || fail "$problems"
  draw "$picture" "$work/$picture.data" >"$work/$picture.svg" || fail "$picture.svg"
done
for picture in "${pictures[@]}"; do
  mv -f -- "$work/$picture.svg" "$dir/$picture.svg" || exit 1
  echo "drew $dir/$picture.svg"
done
