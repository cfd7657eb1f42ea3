'use strict';

// The other side of bench/startup browser=yes: what an agent would run instead of the program,
// the service's page left open in a browser for its notifications. The page
// (bench/startup_page.html) comes from the same peer as the program's backend and shows the
// same conversations; Debian's Chromium runs it headless on a fresh profile, loopback only,
// either started for it or as one more tab of a Chromium already running. Every process of
// the browser is counted, the added tab as the difference it makes.

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { sleep, processesOf, idleFigures } = require('./process_figures');

const CHROMIUM = '/usr/bin/chromium';
// Chromium keeps its sandbox only for a user other than root; root runs it as nobody.
const NOBODY = 65534;
const PAINT_DEADLINE_MS = 60000;
const CLOSE_DEADLINE_MS = 10000;
// With idle=no, how long the running browser is left before the tab is added: long enough
// for its own start to be over.
const TAB_SETTLE_MS = 5000;

const FLAGS = [
  '--headless',
  '--no-first-run',
  '--disable-extensions',
  '--remote-debugging-pipe',
  '--window-size=486,647',
  // Loopback only: every name but the loopback address fails to resolve, and nothing is
  // fetched in the background (component updates, safe-browsing lists). It makes the browser
  // cheaper than a user's, if anything.
  '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1',
  '--disable-background-networking',
];

const PEER_MODULES = path.join(__dirname, '..', 'tests', 'peer', 'node_modules');

// The DevTools protocol over --remote-debugging-pipe: JSON messages ended by a NUL byte, the
// browser reading on its fd 3 and writing on its fd 4.
class DevToolsPipe {
  constructor(toBrowser, fromBrowser) {
    this.toBrowser = toBrowser;
    this.nextId = 1;
    this.waiting = new Map();
    let pending = '';
    fromBrowser.setEncoding('utf8');
    fromBrowser.on('data', (chunk) => {
      pending += chunk;
      let end;
      while ((end = pending.indexOf('\0')) >= 0) {
        const message = JSON.parse(pending.slice(0, end));
        pending = pending.slice(end + 1);
        const answer = this.waiting.get(message.id);
        if (!answer) continue;
        this.waiting.delete(message.id);
        if (message.error) answer.reject(new Error(`${answer.method}: ${message.error.message}`));
        else answer.resolve(message.result);
      }
    });
    // A browser that ends takes its end of the pipes along.
    toBrowser.on('error', () => {});
    fromBrowser.on('error', () => {});
  }

  send(method, params = {}) {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.waiting.set(id, { method, resolve, reject });
      this.toBrowser.write(`${JSON.stringify({ id, method, params })}\0`);
    });
  }
}

function withDeadline(promise, ms, what) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(what())), ms);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

function startChromium(url) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'tovanel-bench-chromium-'));
  const profile = path.join(home, 'profile');
  fs.mkdirSync(profile);
  const env = { ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, 'config'), XDG_CACHE_HOME: path.join(home, 'cache') };
  let command = [CHROMIUM];
  if (process.getuid() === 0) {
    fs.chownSync(home, NOBODY, NOBODY);
    fs.chownSync(profile, NOBODY, NOBODY);
    command = ['setpriv', `--reuid=${NOBODY}`, `--regid=${NOBODY}`, '--clear-groups', '--', CHROMIUM];
    // root's session bus, system bus and runtime folder are closed to nobody
    for (const name of ['DBUS_SESSION_BUS_ADDRESS', 'DBUS_SYSTEM_BUS_ADDRESS', 'XDG_RUNTIME_DIR']) delete env[name];
  }
  const started = process.hrtime.bigint();
  const child = spawn(command[0], [...command.slice(1), `--user-data-dir=${profile}`, ...FLAGS, url], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'], env,
  });
  let stderr = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk) => {
    stderr = (stderr + chunk).slice(-4000);
  });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  return {
    child, started, home, exited,
    devTools: new DevToolsPipe(child.stdio[3], child.stdio[4]),
    processes: () => processesOf(child.pid, home),
    stderrTail: () => stderr,
  };
}

async function stopChromium(browser) {
  browser.devTools.send('Browser.close').catch(() => {});
  await Promise.race([browser.exited, sleep(CLOSE_DEADLINE_MS)]);
  // The crash handlers and anything else the close left behind: ours, named by our own folder.
  for (const pid of browser.processes()) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // already gone
    }
  }
  fs.rmSync(browser.home, { recursive: true, force: true, maxRetries: 5 });
}

// The page, its socket.io-client and the page's word that its rows are painted, served from
// the peer's own origin (so the page's request for the list is no cross-origin one).
function servePage(peer, base, rows) {
  const html = fs.readFileSync(path.join(__dirname, 'startup_page.html'));
  const client = fs.readFileSync(path.join(PEER_MODULES, 'socket.io-client', 'dist', 'socket.io.min.js'));
  let waiting = null;
  peer.route('GET', '/bench/page', () => ({ status: 200, rawBody: html, contentType: 'text/html; charset=utf-8' }));
  peer.route('GET', '/bench/socket.io.min.js', () => ({ status: 200, rawBody: client, contentType: 'text/javascript' }));
  peer.route('POST', '/bench/painted', (ctx) => {
    const at = process.hrtime.bigint();
    waiting?.({ at, outcome: JSON.parse(ctx.body) });
    waiting = null;
    return { status: 204 };
  });
  return {
    base,
    rows,
    url: (user, token) => `${base}bench/page?realtime=${peer.realtime.port}&user=${user}&token=${encodeURIComponent(token)}`,
    // The moment of the next report, on the driver's clock.
    nextPaint: () => new Promise((resolve) => {
      waiting = resolve;
    }),
  };
}

async function joinCount(base) {
  const answer = await fetch(`${base}__peer/realtime`);
  return (await answer.json()).joins.length;
}

// The page is measured once its rows are painted, and it must hold the real-time connection
// from then on, as the program does, for its idle figures to count that.
async function waitForPaintAndJoin(page, painting, browser, joinsBefore) {
  const { at, outcome } = await withDeadline(painting, PAINT_DEADLINE_MS,
    () => `the page did not report its rows within ${PAINT_DEADLINE_MS} ms; Chromium said: ${browser.stderrTail()}`);
  if (outcome.error || outcome.rows !== page.rows) throw new Error(`the page showed no list: ${JSON.stringify(outcome)}`);
  const deadline = Date.now() + PAINT_DEADLINE_MS;
  while ((await joinCount(page.base)) <= joinsBefore) {
    if (Date.now() > deadline) throw new Error('the page did not join the real-time room');
    await sleep(20);
  }
  return at;
}

// From the spawn of the browser to the page's painted rows; then its idle figures.
async function measureStartedBrowser(page, session, options) {
  const joinsBefore = await joinCount(page.base);
  const painting = page.nextPaint();
  const browser = startChromium(page.url(session.user, session.token));
  try {
    const at = await waitForPaintAndJoin(page, painting, browser, joinsBefore);
    const ms = Number(at - browser.started) / 1e6;
    return { ms, ...(options.idle ? await idleFigures(browser.processes) : {}) };
  } finally {
    await stopChromium(browser);
  }
}

// A browser left running on a blank tab; from the creation of the page's tab to its painted
// rows; its idle figures less those of the browser before the tab.
async function measureAddedTab(page, session, options) {
  const browser = startChromium('about:blank');
  try {
    await browser.devTools.send('Browser.getVersion');
    const before = options.idle ? await idleFigures(browser.processes) : await sleep(TAB_SETTLE_MS);
    const joinsBefore = await joinCount(page.base);
    const painting = page.nextPaint();
    const started = process.hrtime.bigint();
    await browser.devTools.send('Target.createTarget', { url: page.url(session.user, session.token) });
    const at = await waitForPaintAndJoin(page, painting, browser, joinsBefore);
    const ms = Number(at - started) / 1e6;
    if (!options.idle) return { ms };
    const after = await idleFigures(browser.processes);
    const difference = Object.fromEntries(Object.keys(after).map((key) => [key, after[key] - before[key]]));
    return { ...difference, ms };
  } finally {
    await stopChromium(browser);
  }
}

module.exports = { servePage, measureStartedBrowser, measureAddedTab };
