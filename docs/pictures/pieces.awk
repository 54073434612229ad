# growwatch's two threads write each line as pieces, one insertion each,
# and the pieces of their lines can interleave. This reads a stretch of
# output, starting where both threads start a line, back into the threads'
# own lines. Sourced with awk -f by the pictures' scripts; plain POSIX awk.

BEGIN {
  # A row object's size: the slot after row 0 lies this far after it.
  row_object = 24
  # The pieces of each thread's line in the order it inserts them: a fixed
  # text (=...), an integer (I), an address (P), a float (F), the line end (N).
  nobs = split("=thread 1, vec.size() = @I@=, begin addr: @P@=, vec[-1][0] = @F@N", OBS, "@")
  nrep = split("P@=, @P@=, @P@=, @P@=, capacity grow: @I@N", REP, "@")
}

function hex(s,    v, i) {
  v = 0
  for (i = 3; i <= length(s); i++) v = v * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
  return v
}

function power_of_two(s,    v) {
  if (s !~ /^[0-9]+$/) return 0
  for (v = s + 0; v > 1 && v % 2 == 0; v /= 2);
  return v == 1
}

# Whether line k of thread w, all its pieces read, holds together: the
# observer shows a size of at most all the rows and the value of row
# size-1, which is size-1, as a float is written (6 significant digits);
# with `strict`, a report's second address is one row object after its
# first, its fourth one float after its third, and its capacity a power
# of two.
function holds(w, k,    n) {
  if (w == "o") {
    n = V["o", k, 2] + 0
    return n >= 1 && n <= 4000000 && V["o", k, 6] == sprintf("%.6g", n - 1)
  }
  if (!strict) return 1
  return hex(V["r", k, 3]) == hex(V["r", k, 1]) + row_object &&
         hex(V["r", k, 7]) == hex(V["r", k, 5]) + 4 && power_of_two(V["r", k, 9])
}

# Reads TEXT (whole lines) as the interleaving of whole observation lines
# and whole growth reports. Returns 1 and sets PIECES (their number),
# WHO[i] ("o" or "r"), FROM[i], LEN[i] and KIND[i] of each piece in order,
# LINE_OF[i] (the line of its thread), and NOBS and NREP, the lines of
# each; 0 where there is no such reading. A search that goes back on its
# choices, kept in arrays by depth: awk's own stack is too small for it.
function read_pieces(text, want_strict,    d, steps) {
  S = text
  S_len = length(text)
  strict = want_strict
  split("", V)
  d = 0
  AT[0] = 1; OI[0] = 1; OK[0] = 1; RI[0] = 1; RK[0] = 1
  TRY[0] = ""
  for (steps = 0; steps < 100000; steps++) {
    if (AT[d] > S_len && OI[d] == 1 && RI[d] == 1) {
      PIECES = d
      NOBS = OK[d] - 1
      NREP = RK[d] - 1
      return 1
    }
    if (AT[d] <= S_len && choose(d)) {
      d++
      TRY[d] = ""
    } else if (d-- == 0) {
      return 0
    }
  }
  return 0
}

# Takes the next choice for piece d+1, after those tried already: the
# observer's next piece, then main's; a number as long as it can be, then
# shorter. Returns 0 when none is left.
function choose(d,    w) {
  if (TRY[d] == "") {
    TRY[d] = "o"
    TRIED[d] = -1
  }
  for (;;) {
    if (next_length(d, TRY[d])) return 1
    if (TRY[d] == "r") return 0
    TRY[d] = "r"
    TRIED[d] = -1
  }
}

# The next length, shorter than TRIED[d], that thread w's next piece can
# have at AT[d]; sets piece d+1 and the state after it.
function next_length(d, w,    p, i, k, piece, kind, L, tok) {
  p = AT[d]
  i = w == "o" ? OI[d] : RI[d]
  k = w == "o" ? OK[d] : RK[d]
  piece = w == "o" ? OBS[i] : REP[i]
  kind = substr(piece, 1, 1)
  L = 0
  if (kind == "=") {
    tok = substr(piece, 2)
    if (TRIED[d] < 0 && substr(S, p, length(tok)) == tok) L = length(tok)
  } else if (kind == "N") {
    if (TRIED[d] < 0 && substr(S, p, 1) == "\n" && holds(w, k)) L = 1
  } else {
    if (TRIED[d] < 0)
      for (L = 0; substr(S, p + L, 1) ~ /[0-9a-fx.e+-]/; L++);
    else
      L = TRIED[d] - 1
    for (; L >= 1; L--) {
      tok = substr(S, p, L)
      if (kind == "I" && tok ~ /^[0-9]+$/) break
      if (kind == "P" && tok ~ /^0x[0-9a-f]+$/) break
      if (kind == "F" && tok ~ /^[0-9]+(\.[0-9]+)?(e[+-][0-9][0-9]+)?$/) break
    }
    if (L >= 1) V[w, k, i] = tok
  }
  if (L < 1) return 0
  TRIED[d] = L
  WHO[d + 1] = w
  FROM[d + 1] = p
  LEN[d + 1] = L
  KIND[d + 1] = kind
  LINE_OF[d + 1] = k
  AT[d + 1] = p + L
  OI[d + 1] = OI[d]; OK[d + 1] = OK[d]; RI[d + 1] = RI[d]; RK[d + 1] = RK[d]
  if (w == "o") {
    if (kind == "N") { OI[d + 1] = 1; OK[d + 1] = k + 1 } else OI[d + 1] = i + 1
  } else {
    if (kind == "N") { RI[d + 1] = 1; RK[d + 1] = k + 1 } else RI[d + 1] = i + 1
  }
  return 1
}

# Report k of the last reading as main wrote it.
function report_text(k,    i, t) {
  t = ""
  for (i = 1; i <= PIECES; i++)
    if (WHO[i] == "r" && LINE_OF[i] == k && KIND[i] != "N") t = t substr(S, FROM[i], LEN[i])
  return t
}

# Whether a piece of each thread lies on one line of the last reading.
function mixed(    i, line, seen) {
  line = 0
  split("", seen)
  for (i = 1; i <= PIECES; i++) {
    seen[line, WHO[i]] = 1
    if ((line, "o") in seen && (line, "r") in seen) return 1
    if (KIND[i] == "N") line++
  }
  return 0
}

# Whether, in the last reading, a whole report lies between two pieces of
# one observation line.
function report_inside(    i, k, from, to, first, last) {
  split("", first)
  for (i = 1; i <= PIECES; i++)
    if (WHO[i] == "o") {
      if (!(LINE_OF[i] in first)) first[LINE_OF[i]] = i
      last[LINE_OF[i]] = i
    }
  for (k = 1; k <= NREP; k++) {
    from = to = 0
    for (i = 1; i <= PIECES; i++)
      if (WHO[i] == "r" && LINE_OF[i] == k) { if (!from) from = i; to = i }
    for (i in first)
      if (first[i] < from && last[i] > to) return 1
  }
  return 0
}
