# Writes the C++ blocks of a Markdown page into OUT/NN.cpp, one file per "## " section
# in page order, each block preceded by a #line that points at the page, so a compiler's
# message names the page's own line. A block inside a list item loses its indent.
#   awk -v out=DIR -v page=PATH -f ExtractCode.awk PAGE
BEGIN { section = 0; fence = ""; cpp = 0 }
fence == "" && /^## / { ++section; next }
fence == "" && /^ *```/ {
  match($0, /^ */)
  indent = RLENGTH
  fence = "open"
  cpp = ($0 ~ /^ *```cpp *$/)
  if (cpp) {
    file = sprintf("%s/%02d.cpp", out, section)
    printf "#line %d \"%s\"\n", NR + 1, page >> file
  }
  next
}
fence != "" && /^ *```/ { fence = ""; if (cpp) print "" >> file; cpp = 0; next }
cpp {
  line = $0
  for (i = 0; i < indent && substr(line, 1, 1) == " "; ++i) line = substr(line, 2)
  print line >> file
}
