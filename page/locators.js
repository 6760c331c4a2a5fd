// The callsign/locator list file and the call and locator suggestions drawn from it.
'use strict';
