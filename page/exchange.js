// Log exchange: ADIF and CSV files, reception from digital-mode programs with the dupe alarm,
// and the contest archive.
'use strict';
