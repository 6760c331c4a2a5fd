// How the tests start Chromium: headless, with no name but the loopback resolving, so that a page
// under test never reaches the internet (tests answer outside addresses with page.route where they
// need them). Shared by the harness and the page suite's runner.
export const CHROMIUM_ARGS = [
  '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
  '--disable-sync', '--no-first-run', '--disable-quic', '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1',
];

export const CHROMIUM_OPTIONS = { executablePath: process.env.CHROMIUM || '/usr/bin/chromium', args: CHROMIUM_ARGS };

// The page suite's runner starts one Chromium per worker and hands its address to each file it runs.
export const BROWSER_ENV = 'KORDEL_BROWSER_WS';
