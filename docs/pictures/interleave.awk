# usage: awk -f pieces.awk -f svg.awk -f interleave.awk DATA >interleave.svg
# A real stretch of growwatch's output where the two threads' pieces share
# a line, each piece coloured by the thread that wrote it; below, each
# thread's line put back together. DATA holds "line TEXT" for each line of
# the stretch, as it came out.

function tint(w) { return w == "o" ? "#fde3c8" : "#d3e4f5" }
function edge(w) { return w == "o" ? orange : blue }

# Piece i of the reading at X, Y (the text's baseline); its width.
function piece(i, X, Y,    s, w) {
  s = substr(S, FROM[i], LEN[i])
  w = width(s)
  rect(X, Y - 15, w, 21, "fill=\"" tint(WHO[i]) "\" stroke=\"" edge(WHO[i]) "\" stroke-width=\"1.2\"")
  if (s == "\n") text(X + 10, Y, "↵", "font-size=\"13\" text-anchor=\"middle\" fill=\"" edge(WHO[i]) "\"")
  else mono(X + 2, Y, s, size, ink)
  return w
}

function width(s) { return s == "\n" ? 20 : mono_len(s, size) + 4
}

# Lays the pieces from..to out from y, a new row at each line end when
# `breaks`, and wherever the next piece would pass the right margin.
# Returns the y after the last row.
function lay(list, n, y, breaks,    j, i, x, w, s) {
  x = left
  for (j = 1; j <= n; j++) {
    i = list[j]
    s = substr(S, FROM[i], LEN[i])
    w = width(s)
    if (x + w > 776) {
      y += 30
      x = left + 18
      text(left + 2, y, "⤷", "font-size=\"13\" fill=\"" grey "\"")
    }
    x += piece(i, x, y) + 3
    if (breaks && s == "\n" && j < n) { y += 34; x = left }
  }
  return y + 30
}

# What the reading shows, in a sentence.
function what_happened() {
  if (report_inside())
    return "A whole growth report fell between two pieces of one observation line; the rest of that line came after it."
  return "The pieces of an observation line and of a growth report alternate within a line."
}

END {
  size = 13
  left = 24
  text_all = ""
  for (i = 1; i <= COUNT["line"]; i++) text_all = text_all DATA["line", i] "\n"
  if (!read_pieces(text_all, 1) || !mixed()) {
    print "interleave.awk: the lines are not two threads' pieces sharing a line" > "/dev/stderr"
    exit 1
  }
  title = "Two threads' pieces interleaving in one line of growwatch's output, coloured by the thread that wrote each"
  text(24, 32, "Two threads, one line", "font-size=\"20\" font-weight=\"bold\"")
  text(24, 56, "Each thread writes its line piece by piece, so the other thread's pieces can fall in between.",
       "fill=\"#444444\"")
  rect(24, 72, 16, 16, "fill=\"" tint("o") "\" stroke=\"" edge("o") "\"")
  text(46, 85, "the observer's pieces", "font-size=\"13\"")
  rect(214, 72, 16, 16, "fill=\"" tint("r") "\" stroke=\"" edge("r") "\"")
  text(236, 85, "main's pieces: a growth report", "font-size=\"13\"")
  rect(468, 72, 20, 16, "fill=\"#ffffff\" stroke=\"" grey "\"")
  text(478, 85, "↵", "font-size=\"13\" text-anchor=\"middle\" fill=\"" grey "\"")
  text(494, 85, "a line end", "font-size=\"13\"")

  text(24, 124, "What came out, " COUNT["line"] " lines of a real run:", "font-weight=\"bold\"")
  for (i = 1; i <= PIECES; i++) order[i] = i
  y = lay(order, PIECES, 154, 1)

  text(24, y, what_happened(), "font-size=\"13\" fill=\"#444444\"")
  y += 30
  text(24, y + 10, "What each thread wrote, its pieces in its own order:", "font-weight=\"bold\"")
  y += 40
  for (k = 1; k <= NOBS + NREP; k++) {
    # The threads' lines in the order they began.
    n = 0
    for (i = 1; i <= PIECES; i++)
      if (!((WHO[i], LINE_OF[i]) in done)) { w = WHO[i]; l = LINE_OF[i]; break }
    done[w, l] = 1
    for (i = 1; i <= PIECES; i++) if (WHO[i] == w && LINE_OF[i] == l) own[++n] = i
    text(24, y, w == "o" ? "the observer:" : "main:", "font-size=\"13\" fill=\"" edge(w) "\" font-weight=\"bold\"")
    y = lay(own, n, y + 22, 0) + 4
  }
  svg_write(y + 6, title)
}
