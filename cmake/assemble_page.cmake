# Joins the page's markup, style sheet, icon, built-in map data and script files into one
# self-contained document.
#   cmake -DSRC=<page dir> -DICON=<data-URI file> -DMAPDATA=<TopoJSON file> -DOUT=<kordel.html>
#         [-DSCRIPTS=<a.js;b.js>] -P assemble_page.cmake
# The scripts are the files of page_scripts.cmake unless SCRIPTS names others (relative to SRC).
# MAPDATA is the world map the page draws before it has fetched or been given a finer one; it
# becomes a JSON data block with the id m_atlas.
# The markup holds four placeholders, each alone on its line:
#   <!--@icon-->  <!--@style-->  <!--@mapdata-->  <!--@scripts-->
# All scripts share one global scope, so a top-level name declared in two files would replace a
# function without a word or make the browser reject a whole file: that fails the build here.
if(NOT DEFINED SCRIPTS)
  include("${CMAKE_CURRENT_LIST_DIR}/page_scripts.cmake")
  set(SCRIPTS ${page_scripts})
endif()

# Records every top-level declaration of a script (a line starting with function, async function,
# class, const, let or var) and fails when the name was declared before, naming both places.
function(check_top_level_names file code)
  # One list element per line: the characters a CMake list treats specially are masked first.
  string(REPLACE "\\" "<bs>" code "${code}")
  string(REPLACE ";" "<sc>" code "${code}")
  string(REPLACE "[" "<lb>" code "${code}")
  string(REPLACE "]" "<rb>" code "${code}")
  string(REPLACE "\n" ";" lines "${code}")
  set(n 0)
  foreach(line IN LISTS lines)
    math(EXPR n "${n} + 1")
    if(line MATCHES "^(async[ \t]+function|function|class|const|let|var)[ \t]+([A-Za-z_$][A-Za-z0-9_$]*)")
      set(name "${CMAKE_MATCH_2}")
      string(REPLACE "$" "<dollar>" key "${name}")
      if(DEFINED "decl_${key}")
        message(FATAL_ERROR "the top-level name ${name} is declared twice: ${decl_${key}} and ${file}:${n}")
      endif()
      set("decl_${key}" "${file}:${n}" PARENT_SCOPE)
      set("decl_${key}" "${file}:${n}")
    endif()
  endforeach()
endfunction()

file(READ "${SRC}/kordel.html" html)
file(READ "${SRC}/style.css" css)
file(READ "${ICON}" icon)
string(STRIP "${icon}" icon)

set(scripts "")
foreach(script IN LISTS SCRIPTS)
  if(NOT EXISTS "${SRC}/${script}")
    message(FATAL_ERROR "page script ${script} is listed but does not exist")
  endif()
  file(READ "${SRC}/${script}" code)
  string(FIND "${code}" "</script" bad)
  if(NOT bad EQUAL -1)
    message(FATAL_ERROR "${script} contains </script, which would end its element early")
  endif()
  check_top_level_names("${script}" "${code}")
  string(APPEND scripts "<script>\n// ---- ${script} ----\n${code}</script>\n")
endforeach()

# JSON has "<" only inside strings, where \u003c means the same: no "</script" or "<!--" can end
# or confuse the data block.
file(READ "${MAPDATA}" mapdata)
string(STRIP "${mapdata}" mapdata)
string(REPLACE "<" "\\u003c" mapdata "${mapdata}")

foreach(mark icon style mapdata scripts)
  string(FIND "${html}" "<!--@${mark}-->" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "kordel.html lacks the placeholder <!--@${mark}-->")
  endif()
endforeach()

string(REPLACE "<!--@icon-->" "<link rel=\"icon\" type=\"image/png\" href=\"${icon}\">" html "${html}")
string(REPLACE "<!--@style-->" "<style>\n${css}</style>" html "${html}")
string(REPLACE "<!--@mapdata-->" "<script type=\"application/json\" id=\"m_atlas\">${mapdata}</script>" html "${html}")
string(REPLACE "<!--@scripts-->" "${scripts}" html "${html}")
file(WRITE "${OUT}.tmp" "${html}")
file(RENAME "${OUT}.tmp" "${OUT}")
