# usage: awk -f svg.awk -f handles.awk DATA >handles.svg
# ticktrio's five thread handles over time, main's statements down the
# left: which handle owns a thread when, the move, the joins, "Finish!".
# DATA holds "code STATEMENT" for each of main's statements that makes,
# moves or joins a handle or writes "Finish!", in their order in
# ticktrio/main.cpp, and what a real run gave: "count Thread K: N", the
# times "Thread K: " came out; "last LINE"; "status N"; "seconds S".

function fail(why) {
  print "handles.awk: " why > "/dev/stderr"
  failed = 1
  exit 1
}

# Lane of handle h, made at its first statement.
function lane(h) {
  if (!(h in LANE)) { LANE[h] = ++lanes; NAME[lanes] = h }
  return LANE[h]
}

function lane_x(l) { return 300 + (l - 1) * 95 }

# Handle h's stretch from row y on: a bar while it owns a thread, a
# dashed line while it is empty.
function begin_stretch(h, y, worker) {
  FROM_Y[h] = y
  OWNS[h] = worker
}

function end_stretch(h, y,    x) {
  x = lane_x(lane(h)) + 14
  if (OWNS[h] != "") rect(x - 7, FROM_Y[h], 14, y - FROM_Y[h], "fill=\"" WORKER_COLOUR[OWNS[h]] "\"")
  else line(x, FROM_Y[h], x, y, "stroke=\"" grey "\" stroke-width=\"1.5\" stroke-dasharray=\"4 4\"")
}

function note(h, y, s, colour) {
  text(lane_x(lane(h)) + 28, y, s, "font-size=\"12\" fill=\"" colour "\"")
}

function count(k,    i, s) {
  for (i = 1; i <= COUNT["count"]; i++) {
    s = DATA["count", i]
    if (index(s, "Thread " k ": ") == 1) return substr(s, 11)
  }
  return "no"
}

END {
  if (failed) exit 1
  row = 34
  y = 96
  for (i = 1; i <= COUNT["code"]; i++) {
    c = DATA["code", i]
    top = y
    if (c ~ /^std::j?thread t[0-9]+;$/) {
      h = c; sub(/^std::j?thread /, "", h); sub(/;$/, "", h)
      lane(h); begin_stretch(h, top + 10, "")
      note(h, top + 22, "empty", grey)
    } else if (c ~ /^std::j?thread t[0-9]+\(f[0-9]+, n\);$/) {
      h = c; sub(/^std::j?thread /, "", h); sub(/\(.*/, "", h)
      f = c; sub(/^[^(]*\(/, "", f); sub(/,.*/, "", f)
      w = ++workers
      WORKER_COLOUR[w] = w == 1 ? green : w == 2 ? blue : purple
      WORKER_TEXT[w] = f
      lane(h); begin_stretch(h, top + 10, w)
      note(h, top + 22, "starts " f, WORKER_COLOUR[w])
      started = 1
    } else if (c ~ /^std::j?thread t[0-9]+\(std::move\(t[0-9]+\)\);$/) {
      h = c; sub(/^std::j?thread /, "", h); sub(/\(.*/, "", h)
      g = c; sub(/^.*std::move\(/, "", g); sub(/\).*/, "", g)
      if (OWNS[g] == "") fail("a move from " g ", which owns no thread")
      end_stretch(g, top + 17)
      lane(h); begin_stretch(h, top + 17, OWNS[g])
      begin_stretch(g, top + 17, "")
      arrow(lane_x(lane(g)) + 21, top + 17, lane_x(lane(h)) + 6, top + 17, WORKER_COLOUR[OWNS[h]], 0)
      note(g, top + 32, "empty", grey)
      note(h, top + 32, "from " g, WORKER_COLOUR[OWNS[h]])
    } else if (c ~ /^t[0-9]+\.join\(\);$/) {
      h = c; sub(/\..*/, "", h)
      if (!(h in OWNS) || OWNS[h] == "") fail("a join of " h ", which owns no thread")
      if (!joined++) {
        # Before the first join the workers count.
        text(24, y + 20, "The workers count at once, " count(1) " lines each,", "font-size=\"13\" fill=\"#444444\"")
        text(24, y + 38, "a pause of 10 ms after each line,", "font-size=\"13\" fill=\"#444444\"")
        text(24, y + 56, "about 1 s (" DATA["seconds", 1] " s in the run here).", "font-size=\"13\" fill=\"#444444\"")
        for (k = 1; k <= lanes; k++)
          if (OWNS[NAME[k]] != "") {
            s = WORKER_TEXT[OWNS[NAME[k]]] == "f1" ? "Thread 1:" : "Thread 2:"
            note(NAME[k], y + 30, s, WORKER_COLOUR[OWNS[NAME[k]]])
            note(NAME[k], y + 46, "0 … 99", WORKER_COLOUR[OWNS[NAME[k]]])
          }
        y += 74
        top = y
      }
      end_stretch(h, top + 17)
      rect(lane_x(lane(h)) + 3, top + 15, 22, 4, "fill=\"" ink "\"")
      begin_stretch(h, top + 19, "")
      note(h, top + 22, "joined", ink)
      text(24 + mono_len(c " ", 12), top + 22, "waits for " h "'s worker to end", "font-size=\"12\" fill=\"" grey "\"")
    } else if (c ~ /"Finish!"/) {
      for (k = 1; k <= lanes; k++) if (OWNS[NAME[k]] != "") fail("Finish! while " NAME[k] " owns a thread")
    } else {
      fail("a statement of a form it does not draw: " c)
    }
    mono(24, top + 22, c, 12, ink)
    y = top + row
  }
  for (k = 1; k <= lanes; k++) end_stretch(NAME[k], y)
  for (k = 1; k <= lanes; k++) text(lane_x(k) + 14, 84, NAME[k], "font-weight=\"bold\" text-anchor=\"middle\"")
  text(24, 84, "main, in order", "font-weight=\"bold\"")
  text(24, 32, "ticktrio's five thread handles over time", "font-size=\"20\" font-weight=\"bold\"")
  text(24, 56, "A bar: the handle owns a worker thread. A dashed line: it is empty and needs no join.", "fill=\"#444444\"")
  text(24, y + 28, "main returns: its handles go, t5 first; none owns a thread any more.", "font-size=\"13\" fill=\"#444444\"")
  text(24, y + 48, "So Finish! is always the last line; in the run here it came after " count(1) " lines of Thread 1 and " count(2) " of Thread 2.",
       "font-size=\"13\" fill=\"#444444\"")
  svg_write(y + 64, "ticktrio's handles over time: t1 left empty, t2 on f1, t3 started then moved into t4, t5; joins t2, t4, t5, then Finish!")
}
