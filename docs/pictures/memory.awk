# usage: awk -f svg.awk -f memory.awk DATA >memory.svg
# growwatch's resident memory over a real run under a data-size limit, up
# to its stop and on while the observer goes on. DATA holds "limit KIB",
# the limit; "sample MS KIB", each reading of VmRSS, MS after the start;
# "stopped MS", the first reading after the stop message came; and "stop
# MESSAGE".

function px(ms) { return X0 + (X1 - X0) * ms / t_end }
function py(kib) { return Y1 - (Y1 - Y0) * kib / top_kib }

# A step for the time axis's ticks, in ms, that gives at most 8 of them.
function tick_step(end,    steps, n, i) {
  n = split("50 100 200 250 500 1000 2000 5000 10000 20000 50000", steps, " ")
  for (i = 1; i < n && end / steps[i] > 8; i++);
  return steps[i]
}

function mib(kib) { return sprintf("%d", kib / 1024) }

END {
  X0 = 86; X1 = 770; Y0 = 92; Y1 = 330
  limit = DATA["limit", 1]
  stop = DATA["stop", 1]
  stopped = DATA["stopped", 1]
  top_kib = limit * 1.12
  n = COUNT["sample"]
  split(DATA["sample", n], last, " ")
  t_end = last[1]
  ceiling = stop
  sub(/^.* past the /, "", ceiling)
  sub(/ MiB that .*$/, "", ceiling)
  rows = stop
  sub(/^growwatch: stopped appending at /, "", rows)
  sub(/ rows.*$/, "", rows)

  text(24, 32, "growwatch's memory, up to its stop", "font-size=\"20\" font-weight=\"bold\"")
  text(24, 56, "Resident memory of a real run under ulimit -d " limit " (" mib(limit) " MiB), read every 10 ms.",
       "fill=\"#444444\"")

  # Axes, grid and ticks.
  for (k = 0; k * 256 * 1024 <= top_kib; k++) {
    y = py(k * 256 * 1024)
    line(X0, y, X1, y, "stroke=\"#e4e4e4\"")
    text(X0 - 8, y + 4, k * 256, "font-size=\"12\" text-anchor=\"end\"")
  }
  step = tick_step(t_end)
  for (t = 0; t <= t_end; t += step) {
    line(px(t), Y1, px(t), Y1 + 5, "stroke=\"" ink "\"")
    text(px(t), Y1 + 20, sprintf(step < 1000 ? "%.2f" : "%.0f", t / 1000), "font-size=\"12\" text-anchor=\"middle\"")
  }
  line(X0, Y0 - 8, X0, Y1, "stroke=\"" ink "\"")
  line(X0, Y1, X1, Y1, "stroke=\"" ink "\"")
  text(X1, Y1 + 38, "seconds since growwatch started", "font-size=\"12\" text-anchor=\"end\"")
  text(X0 - 8, Y0 - 16, "MiB", "font-size=\"12\" text-anchor=\"end\"")

  # The limit, what it leaves the table, the stop.
  line(X0, py(limit), X1, py(limit), "stroke=\"" red "\" stroke-width=\"1.5\" stroke-dasharray=\"7 4\"")
  text(X1 - 4, py(limit) - 7, "the data-size limit: " mib(limit) " MiB", "font-size=\"12\" text-anchor=\"end\" fill=\"" red "\"")
  line(X0, py(ceiling * 1024), X1, py(ceiling * 1024), "stroke=\"" orange "\" stroke-width=\"1.5\" stroke-dasharray=\"3 3\"")
  text(X1 - 4, py(ceiling * 1024) + 16, "what it leaves the table: " ceiling " MiB", "font-size=\"12\" text-anchor=\"end\" fill=\"" orange "\"")
  line(px(stopped), Y0 - 8, px(stopped), Y1, "stroke=\"" grey "\" stroke-width=\"1.2\" stroke-dasharray=\"2 3\"")
  text(px(stopped) + (px(stopped) > 560 ? -6 : 6), Y0 - 12, "stops at " rows " rows, after " sprintf("%.2f", stopped / 1000) " s",
       "font-size=\"12\" fill=\"" grey "\"" (px(stopped) > 560 ? " text-anchor=\"end\"" : ""))

  # Resident memory.
  path = ""
  for (i = 1; i <= n; i++) {
    split(DATA["sample", i], s, " ")
    path = path (i == 1 ? "M" : " L") fmt(px(s[1])) " " fmt(py(s[2]))
  }
  emit("<path d=\"" path "\" fill=\"none\" stroke=\"" blue "\" stroke-width=\"2.2\" stroke-linejoin=\"round\"/>")
  # Below the rising line and to its right, from a reading a third of
  # the way to the stop; beside the flat line after the stop.
  for (i = 1; i <= n; i++) {
    split(DATA["sample", i], s, " ")
    if (s[1] >= stopped / 3) break
  }
  text(px(s[1]) + 24, py(s[2]) + 22, "a row of 24,548 bytes", "font-size=\"12\" fill=\"" blue "\"")
  text(px(s[1]) + 24, py(s[2]) + 38, "at each append", "font-size=\"12\" fill=\"" blue "\"")
  if (X1 - px(stopped) >= 160) {
    x = px(stopped) + 8; anchor = ""
  } else {
    x = px(stopped) - 8; anchor = " text-anchor=\"end\""
  }
  text(x, py(ceiling * 1024) + 40, "the observer goes on,", "font-size=\"12\" fill=\"" blue "\"" anchor)
  text(x, py(ceiling * 1024) + 56, "the table as it stands", "font-size=\"12\" fill=\"" blue "\"" anchor)

  # Its message on standard error.
  text(24, Y1 + 64, "Its message on standard error:", "font-size=\"13\" font-weight=\"bold\"")
  first = stop
  sub(/: the next row.*$/, ":", first)
  second = substr(stop, length(first) + 2)
  mono(24, Y1 + 86, first, 12, ink)
  mono(24 + mono_len("  ", 12), Y1 + 104, second, 12, ink)
  svg_write(Y1 + 118, "growwatch's resident memory over a run under ulimit -d: it rises row by row, stops below the limit and stays")
}
