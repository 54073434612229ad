# What the pictures' scripts share: reading the run's lines that a picture
# is drawn from, and writing SVG. Sourced with awk -f; plain POSIX awk.
# Sizes are in pixels of a picture 800 wide, the width a README shows.

BEGIN {
  # Characters of the monospace font are 0.6 of its size wide.
  mono_width = 0.6
  blue = "#0b5394"; orange = "#b45309"; green = "#2e7d32"; purple = "#7b3294"
  red = "#b3261e"; grey = "#6b6b6b"; ink = "#1f1f1f"; pale = "#f3f3f3"
}

# The run's lines, "WORD REST", kept as DATA[WORD, i] for i = 1..COUNT[WORD]
# and all of them in LINES for the comment that carries them.
{
  word = $1
  rest = $0
  sub(/^[^ ]+ ?/, "", rest)
  DATA[word, ++COUNT[word]] = rest
  LINES = LINES $0 "\n"
}

function esc(s) {
  gsub(/&/, "\\&amp;", s)
  gsub(/</, "\\&lt;", s)
  gsub(/>/, "\\&gt;", s)
  return s
}

function fmt(v) { return sprintf("%.1f", v) }

function emit(s) { BODY = BODY s "\n" }

# The picture drawn so far, of height h: its title (what a screen reader
# says), the lines it was drawn from, which draw.sh --check draws it from
# again, and what was drawn on a white ground.
function svg_write(h, title) {
  if (LINES ~ /--/) {
    print "svg.awk: a line of the run holds --, which a comment cannot" > "/dev/stderr"
    exit 1
  }
  printf "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"800\" height=\"%d\" viewBox=\"0 0 800 %d\"", h, h
  printf " font-family=\"DejaVu Sans, Verdana, Arial, sans-serif\" font-size=\"14\" fill=\"%s\">\n", ink
  printf "<title>%s</title>\n", esc(title)
  printf "<!-- drawn by docs/pictures/draw.sh from these lines of a real run:\n%s-->\n", LINES
  printf "<rect width=\"800\" height=\"%d\" fill=\"#ffffff\"/>\n%s</svg>\n", h, BODY
}

# Text at x, y; `more` holds further attributes.
function text(x, y, s, more) {
  emit("<text x=\"" fmt(x) "\" y=\"" fmt(y) "\"" (more == "" ? "" : " " more) ">" esc(s) "</text>")
}

function mono(x, y, s, size, colour) {
  text(x, y, s, "font-family=\"DejaVu Sans Mono, Menlo, Consolas, monospace\" font-size=\"" size "\" fill=\"" colour "\"")
}

function mono_len(s, size) { return length(s) * size * mono_width }

function rect(x, y, w, h, more) {
  emit("<rect x=\"" fmt(x) "\" y=\"" fmt(y) "\" width=\"" fmt(w) "\" height=\"" fmt(h) "\" " more "/>")
}

function line(x1, y1, x2, y2, more) {
  emit("<line x1=\"" fmt(x1) "\" y1=\"" fmt(y1) "\" x2=\"" fmt(x2) "\" y2=\"" fmt(y2) "\" " more "/>")
}

# An arrow from (x1, y1) to (x2, y2), its head at the end.
function arrow(x1, y1, x2, y2, colour, dash,    dx, dy, n, ux, uy, bx, by) {
  dx = x2 - x1; dy = y2 - y1
  n = sqrt(dx * dx + dy * dy)
  ux = dx / n; uy = dy / n
  bx = x2 - 9 * ux; by = y2 - 9 * uy
  line(x1, y1, bx, by, "stroke=\"" colour "\" stroke-width=\"1.6\"" (dash ? " stroke-dasharray=\"5 4\"" : ""))
  emit("<path d=\"M" fmt(x2) " " fmt(y2) " L" fmt(bx - 4 * uy) " " fmt(by + 4 * ux) " L" fmt(bx + 4 * uy) " " \
       fmt(by - 4 * ux) " Z\" fill=\"" colour "\"/>")
}

# A numbered marker: a disc with its number in white.
function marker(x, y, n, colour) {
  emit("<circle cx=\"" fmt(x) "\" cy=\"" fmt(y) "\" r=\"9\" fill=\"" colour "\"/>")
  text(x, y + 4.5, n, "font-size=\"12\" font-weight=\"bold\" fill=\"#ffffff\" text-anchor=\"middle\"")
}
