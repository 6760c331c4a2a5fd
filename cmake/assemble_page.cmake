# Joins the page's markup, style sheet, icon and script units into one self-contained document.
#   cmake -DSRC=<page dir> -DICON=<data-URI file> -DOUT=<kordel.html> -P assemble_page.cmake
# The markup holds three placeholders, each alone on its line:
#   <!--@icon-->  <!--@style-->  <!--@scripts-->
set(units core contest exchange locators keyer map)

file(READ "${SRC}/kordel.html" html)
file(READ "${SRC}/style.css" css)
file(READ "${ICON}" icon)
string(STRIP "${icon}" icon)

set(scripts "")
foreach(unit IN LISTS units)
  file(READ "${SRC}/${unit}.js" code)
  string(FIND "${code}" "</script" bad)
  if(NOT bad EQUAL -1)
    message(FATAL_ERROR "${unit}.js contains </script, which would end its element early")
  endif()
  string(APPEND scripts "<script>\n// ---- ${unit} ----\n${code}</script>\n")
endforeach()

foreach(mark icon style scripts)
  string(FIND "${html}" "<!--@${mark}-->" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "kordel.html lacks the placeholder <!--@${mark}-->")
  endif()
endforeach()

string(REPLACE "<!--@icon-->" "<link rel=\"icon\" type=\"image/png\" href=\"${icon}\">" html "${html}")
string(REPLACE "<!--@style-->" "<style>\n${css}</style>" html "${html}")
string(REPLACE "<!--@scripts-->" "${scripts}" html "${html}")
file(WRITE "${OUT}.tmp" "${html}")
file(RENAME "${OUT}.tmp" "${OUT}")
