// The map of worked locator squares of a band: coastlines, grid, zoom and hover.
'use strict';
