# Joins the page's markup, style sheet, icon and script bundle into one self-contained document.
#   cmake -DSRC=<page dir> -DICON=<data-URI file> -DBUNDLE=<bundled script> -DOUT=<kordel.html>
#         -P assemble_page.cmake
# The bundle is esbuild's one script of every page module (the built-in map data included).
# The markup holds three placeholders, each alone on its line:
#   <!--@icon-->  <!--@style-->  <!--@script-->
file(READ "${SRC}/kordel.html" html)
file(READ "${SRC}/style.css" css)
file(READ "${ICON}" icon)
string(STRIP "${icon}" icon)
file(READ "${BUNDLE}" script)

# A "</script" in the bundle would end its element early and show the rest as text.
string(FIND "${script}" "</script" bad)
if(NOT bad EQUAL -1)
  message(FATAL_ERROR "the page bundle contains </script, which would end its element early")
endif()

foreach(mark icon style script)
  string(FIND "${html}" "<!--@${mark}-->" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "kordel.html lacks the placeholder <!--@${mark}-->")
  endif()
endforeach()

string(REPLACE "<!--@icon-->" "<link rel=\"icon\" type=\"image/png\" href=\"${icon}\">" html "${html}")
string(REPLACE "<!--@style-->" "<style>\n${css}</style>" html "${html}")
string(REPLACE "<!--@script-->" "<script>\n${script}</script>" html "${html}")
file(WRITE "${OUT}.tmp" "${html}")
file(RENAME "${OUT}.tmp" "${OUT}")
