# usage: awk -v picture=NAME -f pieces.awk -f svg.awk -f claims.awk DATA
# Whether the lines a picture is drawn from say what the picture says of
# them. Prints one line for each claim that fails, nothing when all hold.

function no(why) { print picture ": " why; failures++ }

function growth(    i, r, a, prev, floats, rows, want, k) {
  rows = DATA["stop", 1]
  if (rows !~ /^growwatch: stopped appending at [0-9]+ rows?: /) return no("no stop message: " rows)
  sub(/^growwatch: stopped appending at /, "", rows)
  sub(/ .*/, "", rows)
  for (want = 0; 2 ^ want <= rows + 0; want++);
  if (COUNT["report"] != want) no(COUNT["report"] " growth reports, where " rows " rows take one at each of " want " growths")
  for (i = 1; i <= COUNT["report"]; i++) {
    r = DATA["report", i]
    if (r !~ /^0x[0-9a-f]+, 0x[0-9a-f]+, 0x[0-9a-f]+, 0x[0-9a-f]+, capacity grow: [0-9]+$/) {
      no("report " i " is not four addresses and a capacity: " r)
      continue
    }
    split(r, a, ", ")
    k = r
    sub(/^.*: /, "", k)
    if (k + 0 != 2 ^ (i - 1)) no("report " i " has capacity " k ", not " 2 ^ (i - 1) ": the capacities do not double")
    if (hex(a[2]) != hex(a[1]) + row_object) no("report " i ": the second address is not " row_object " bytes after the first: " r)
    if (hex(a[4]) != hex(a[3]) + 4) no("report " i ": the fourth address is not 4 bytes after the third: " r)
    if (i == 1) floats = a[3]
    else if (a[3] != floats) no("report " i ": row 0's floats moved, from " floats " to " a[3])
    if (i > 1 && a[1] == prev) no("report " i ": the row storage did not move from " prev)
    prev = a[1]
  }
}

function interleave(    i, t) {
  t = ""
  for (i = 1; i <= COUNT["line"]; i++) t = t DATA["line", i] "\n"
  if (!read_pieces(t, 1)) return no("the lines are not whole pieces of observation lines and growth reports")
  if (!mixed()) no("no line holds pieces of both threads")
}

function handles(    s) {
  s = DATA["count", 1] "|" DATA["count", 2] "|" DATA["last", 1] "|" DATA["status", 1]
  if (s != "Thread 1: 100|Thread 2: 200|Finish!|0")
    no("the run did not write 100 lines of Thread 1, 200 of Thread 2, then Finish!, and end with status 0: " s)
  if (DATA["seconds", 1] + 0 < 1) no("the run took " DATA["seconds", 1] " s, less than its 100 pauses of 10 ms")
}

function memory(    limit, stop, stopped, rows, i, s, t, before, after, low, high) {
  limit = DATA["limit", 1]
  stop = DATA["stop", 1]
  stopped = DATA["stopped", 1]
  if (stop !~ /^growwatch: stopped appending at [0-9]+ rows: the next row would take the table past the [0-9.]+ MiB that the data-size limit leaves it$/)
    return no("the stop is not at the data-size limit: " stop)
  rows = stop
  sub(/^growwatch: stopped appending at /, "", rows)
  sub(/ .*/, "", rows)
  t = -1
  for (i = 1; i <= COUNT["sample"]; i++) {
    split(DATA["sample", i], s, " ")
    if (s[1] + 0 < t) no("reading " i " is earlier than the one before it")
    t = s[1] + 0
    if (s[2] + 0 > limit + 0) no("at " s[1] " ms growwatch held " s[2] " KiB, past the limit of " limit " KiB")
    if (t < stopped + 0) { before++; continue }
    after++
    if (low == "" || s[2] + 0 < low) low = s[2] + 0
    if (s[2] + 0 > high) high = s[2] + 0
  }
  if (before < 5 || after < 5) return no(before + 0 " readings before the stop and " after + 0 " after it: too few to draw")
  if (low * 1024 < rows * 6137 * 4) no("after the stop only " low " KiB were resident, less than the floats of " rows " rows")
  if (high - low > limit / 100) no("after the stop the resident memory moved from " low " to " high " KiB")
}

END {
  if (picture == "growth") growth()
  else if (picture == "interleave") interleave()
  else if (picture == "handles") handles()
  else if (picture == "memory") memory()
  else no("no such picture")
  exit failures > 0
}
