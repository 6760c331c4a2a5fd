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
  contest/classes.js
  contest/calendar.js
  contest/scoring.js
  contest/stats.js
  contest/edi-card.js
  contest/edi.js
  exchange/adif.js
  exchange/files.js
  exchange/reception.js
  exchange/archive.js
  exchange/backup.js
  keyer/settings.js
  main.js
)
