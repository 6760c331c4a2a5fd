# The page's script files in load order, relative to page/. One folder per subsystem, one file per
# concern; main.js comes last and runs each unit's start-up. A top-level name lives in one file only.
set(page_scripts
  core/tables.js
  core/state.js
  core/host.js
  core/screen.js
  core/entry.js
  core/list.js
  core/keys.js
  core/deliver.js
  contest/rules.js
  contest/calendar.js
  contest/scoring.js
  contest/stats.js
  contest/edi-card.js
  contest/edi.js
  keyer/settings.js
  map/projection.js
  map/data.js
  map/draw.js
  map/card.js
  main.js
)
