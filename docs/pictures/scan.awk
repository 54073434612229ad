# usage: awk -f pieces.awk -f scan.awk OUTPUT
# Reads growwatch's standard output back into its threads' lines. Prints,
# in the order main wrote them, "report<TAB>TEXT" for each growth report as
# main wrote it; for each stretch of four lines at most where a thread's
# line was cut by the other's pieces, "cut<TAB>N<TAB>LINE" for each of its
# lines, and "inside<TAB>N" where it is one observation line cut by one
# whole report; and "unread<TAB>LINE" for the lines of a stretch that no
# reading of whole pieces gives. A report that breaks its own form is read
# by its pieces alone, where no reading of well-formed reports is: the
# claims about the reports then tell what it breaks.

{ line[NR] = $0 }

function observation(s) {
  return s ~ /^thread 1, vec\.size\(\) = [0-9]+, begin addr: 0x[0-9a-f]+, vec\[-1\]\[0\] = [0-9.e+]+$/
}

function text_of(a, b,    t, i) {
  t = ""
  for (i = a; i <= b; i++) t = t line[i] "\n"
  return t
}

# The last line of the stretch from line a: lines that are not whole
# observation lines, and the two at most between them.
function stretch_end(a,    j) {
  for (j = a; ; ) {
    if (j + 1 <= NR && !observation(line[j + 1])) j++
    else if (j + 2 <= NR && !observation(line[j + 2])) j += 2
    else if (j + 3 <= NR && !observation(line[j + 3])) j += 3
    else return j
  }
}

# Reads the stretch from line a, with as many lines around it as it must,
# and prints what it read; returns the last line read. Where no reading
# ends there, the stretch takes in the next one, up to 8 times: main can
# be held up within a report while the observer writes whole lines.
function read_stretch(a,    b, s, e, f, l, k, more) {
  b = stretch_end(a)
  for (more = 0; more < 8; more++) {
    for (s = 1; s >= 0; s--) {
      for (e = 0; e <= 2; e++) {
        f = a - e < 1 ? 1 : a - e
        l = b + e > NR ? NR : b + e
        if (read_pieces(text_of(f, l), s)) break
      }
      if (e <= 2) break
    }
    if (s >= 0) break
    for (k = b + 1; k <= NR && observation(line[k]); k++);
    if (k > NR) break
    b = stretch_end(k)
  }
  if (s < 0) {
    for (k = a; k <= b && k < a + 8; k++) printf "unread\t%s\n", line[k]
    return b
  }
  for (k = 1; k <= NREP; k++) printf "report\t%s\n", report_text(k)
  if (mixed()) print_cut(f)
  return l
}

# The lines of the last reading, from its line f, that hold a piece of a
# line that was cut, where they are four at most.
function print_cut(f,    i, tl, key, lo, hi, alone, first, last, who) {
  split("", lo); split("", hi); split("", who)
  tl = 0
  for (i = 1; i <= PIECES; i++) {
    key = WHO[i] SUBSEP LINE_OF[i]
    if (!(key in lo)) lo[key] = tl
    hi[key] = tl
    who[tl, WHO[i]] = 1
    if (substr(S, FROM[i], LEN[i]) == "\n") tl++
  }
  first = -1
  for (key in lo) {
    split(key, alone, SUBSEP)
    if (lo[key] == hi[key] && !((lo[key], alone[1] == "o" ? "r" : "o") in who)) continue
    if (first < 0 || lo[key] < first) first = lo[key]
    if (hi[key] > last) last = hi[key]
  }
  if (last - first >= 4) return
  cuts++
  # Read again as it will be drawn, the lines around it left out.
  if (read_pieces(text_of(f + first, f + last), 1) && report_inside() && NOBS == 1 && NREP == 1)
    printf "inside\t%d\n", cuts
  for (i = first; i <= last; i++) printf "cut\t%d\t%s\n", cuts, line[f + i]
}

END {
  for (i = 1; i <= NR; i++)
    if (!observation(line[i])) i = read_stretch(i)
}
