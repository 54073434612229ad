# usage: awk -f svg.awk -f growth.awk DATA >growth.svg
# growwatch's table before and after the growth from capacity 2 to 4: the
# row storage that moves, the rows' floats that stay, and where each of
# the four addresses of the two growth reports points. DATA holds the
# run's "report TEXT" lines, as main wrote them, and its "stop MESSAGE".

function colour(n) { return n == 1 ? blue : n == 2 ? purple : n == 3 ? orange : red }

# Report TEXT, its addresses numbered, at y.
function report_line(y, s,    n, a, x, i, rest) {
  x = 46
  n = split(s, a, ", ")
  for (i = 1; i <= 4; i++) {
    marker(x + 9, y - 5, i, colour(i))
    mono(x + 22, y, a[i] ",", 13, colour(i))
    x += 22 + mono_len(a[i] ", ", 13)
  }
  rest = s
  for (i = 1; i <= 4; i++) sub(/^[^,]*, /, "", rest)
  mono(x, y, rest, 13, ink)
}

# Row storage of `slots` row objects at x, y, each `w` wide; `old` draws it
# released.
function storage(x, y, slots, w, old,    i, style) {
  style = old ? "fill=\"" pale "\" stroke=\"" grey "\" stroke-dasharray=\"6 4\" stroke-width=\"1.5\"" \
              : "fill=\"#dbe8f5\" stroke=\"" blue "\" stroke-width=\"1.5\""
  for (i = 0; i < slots; i++) {
    rect(x + i * w, y, w, 36, style)
    text(x + i * w + w / 2, y + 23, "row " i, "text-anchor=\"middle\"" (old ? " fill=\"" grey "\"" : ""))
  }
}

function address_label(x, y, n, s) {
  marker(x + 9, y - 5, n, colour(n))
  mono(x + 22, y, s, 12, colour(n))
}

END {
  for (i = 1; i <= COUNT["report"]; i++) {
    r = DATA["report", i]
    if (r ~ /capacity grow: 2$/) before = r
    if (r ~ /capacity grow: 4$/) after = r
  }
  if (before == "" || after == "") {
    print "growth.awk: no reports of capacity 2 and 4" > "/dev/stderr"
    exit 1
  }
  split(before, b, ", ")
  split(after, a, ", ")

  title = "growwatch's table at a growth: the row objects move to new storage, each row's floats stay"
  text(24, 32, "growwatch's table at one growth", "font-size=\"20\" font-weight=\"bold\"")
  text(24, 56, "The small row objects move to new storage; each row's floats stay where they are.", "fill=\"#444444\"")

  text(24, 90, "Two growth reports of one run, before and after the growth; the numbers mark the four addresses:",
       "font-size=\"13\" fill=\"#444444\"")
  report_line(116, before)
  report_line(140, after)

  # Row storage of capacity 2, released when the third row came, above
  # the rows' floats, which stay; below them the storage of capacity 4.
  sw = 120
  sx = 160; oy = 196; ny = 478; fy = 300
  storage(sx, oy, 2, sw, 1)
  address_label(sx, oy - 10, 1, b[1])
  address_label(sx + sw + 8, oy - 30, 2, b[2])
  line(sx + sw + 17, oy - 26, sx + sw + 2, oy - 2, "stroke=\"" purple "\" stroke-width=\"1.2\"")
  text(30, oy + 14, "Before:", "font-weight=\"bold\" fill=\"" grey "\"")
  text(30, oy + 32, "capacity 2,", "font-size=\"13\" fill=\"" grey "\"")
  text(30, oy + 49, "then released", "font-size=\"13\" fill=\"" grey "\"")

  fx[0] = 30; fw[0] = 250
  for (i = 1; i <= 3; i++) { fx[i] = 300 + (i - 1) * 164; fw[i] = 150 }
  for (i = 0; i <= 3; i++) {
    rect(fx[i], fy, fw[i], 78, "fill=\"#fdf0e1\" stroke=\"" orange "\" stroke-width=\"1.5\"")
    text(fx[i] + 8, fy + 17, "row " i "'s 6137 floats", "font-size=\"13\"")
    for (c = 0; c < 3; c++) {
      rect(fx[i] + 8 + c * 24, fy + 46, 24, 24, "fill=\"#ffffff\" stroke=\"" orange "\"")
      mono(fx[i] + 16 + c * 24, fy + 63, i, 13, ink)
    }
    text(fx[i] + 8 + 3 * 24 + 6, fy + 63, "…", "font-size=\"13\"")
  }
  marker(fx[0] + 20, fy + 34, 3, colour(3))
  marker(fx[0] + 44, fy + 34, 4, colour(4))
  address_label(fx[0] + 106, fy + 50, 3, b[3])
  address_label(fx[0] + 106, fy + 70, 4, b[4])

  storage(sx, ny, 4, sw, 0)
  address_label(sx, ny + 60, 1, a[1])
  address_label(sx + sw + 8, ny + 80, 2, a[2])
  line(sx + sw + 17, ny + 66, sx + sw + 2, ny + 38, "stroke=\"" purple "\" stroke-width=\"1.2\"")
  text(30, ny + 14, "After:", "font-weight=\"bold\"")
  text(30, ny + 32, "capacity 4,", "font-size=\"13\"")
  text(30, ny + 49, "rows moved here", "font-size=\"13\"")

  # Each row object points at its row's first float.
  for (i = 0; i <= 1; i++) arrow(sx + i * sw + sw / 2, oy + 36, fx[i] + 20, fy, grey, 1)
  for (i = 0; i <= 3; i++) arrow(sx + i * sw + sw / 2, ny, fx[i] + 20, fy + 78, blue, 0)

  text(24, 602, "The third append found the table full: it moved rows 0 and 1 to storage of twice the capacity, released the old.",
       "font-size=\"13\" fill=\"#444444\"")
  text(24, 622, "A row object is " row_object " bytes: where its floats begin, where they end, where its capacity ends.",
       "font-size=\"13\" fill=\"#444444\"")
  svg_write(640, title)
}
