'use strict';

// Driver of bench/startup. Runs on the private session bus that bench/startup sets up.
// Usage: node bench/startup.js PROGRAM BASELINE [runs=N] [idle=no] [breakdown] [browser=yes]
//   idle=no      the times only, without the 65 s idle figures (quick while iterating)
//   breakdown    also where the time and the memory go: the program's start-up milestones
//                (TOVANEL_STARTUP_TRACE) and, at idle, each program's resident memory by mapping
//   browser=yes  also the service's page in Chromium, started for it and as an added tab
//                (bench/startup_browser.js)

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { createPeer } = require('../tests/peer/lib/server');
const { sleep, idleFigures: idleOf } = require('./process_figures');
const { servePage, measureStartedBrowser, measureAddedTab } = require('./startup_browser');

const CONVERSATIONS = 100;
const SESSION = { user: 7, token: 'bench-token' };
const MILESTONE_DEADLINE_MS = 10000;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function conversations(count) {
  return Array.from({ length: count }, (_, i) => ({
    id: i + 1,
    lastChatContentDto: {
      id: (i + 1) * 10, memberId: 5000 + i, memberName: `고객 ${i + 1}`, managerId: 7, consultingId: 10000 + i,
      type: 1, state: 1, confirm: 0, contents: `매물 문의 드립니다. 방문 가능한 시간 알려주세요. (${i + 1})`,
      isRead: false, createdAt: Date.now() - i * 60_000,
    },
    unreadCount: i % 3,
    linkUrl: `consulting/${10000 + i}?tab=chat`,
  }));
}

async function control(base, method, route, body) {
  const answer = await fetch(`${base}__peer/${route}`, {
    method, headers: { 'content-type': 'application/json' }, body: body && JSON.stringify(body),
  });
  if (!answer.ok) throw new Error(`peer control ${route}: ${await answer.text()}`);
  return answer.json();
}

async function scriptBackend(base) {
  const envelope = (code, data = null) => ({ code, message: 'ok', data });
  const script = (method, route, status, body) => control(base, 'POST', 'script', { method, path: route, status, body });
  await script('POST', '/api/v1/login', 200, envelope('1100', { id: SESSION.user, accessToken: SESSION.token }));
  await script('GET', '/api/check', 200, envelope('1000'));
  await script('GET', '/api/v1/message/chat/notifications/recent', 200, envelope('1000', conversations(CONVERSATIONS)));
  await script('POST', '/api/v1/logging', 200, envelope('1000'));
  await script('POST', '/api/v1/auth/managers/refresh', 200, envelope('1000', { id: SESSION.user, accessToken: SESSION.token }));
}

// One JSON line out, one JSON line back, over the program's automation socket.
class Automation {
  static async connect(socketPath, deadlineMs = 30000) {
    const deadline = Date.now() + deadlineMs;
    for (;;) {
      try {
        return await new Promise((resolve, reject) => {
          const socket = net.connect(socketPath, () => resolve(new Automation(socket)));
          socket.once('error', reject);
        });
      } catch (err) {
        if (Date.now() > deadline) throw err;
        await sleep(2);
      }
    }
  }

  constructor(socket) {
    this.socket = socket;
    this.buffer = '';
    this.waiting = [];
    socket.setEncoding('utf8');
    socket.on('data', (chunk) => {
      this.buffer += chunk;
      let newline;
      while ((newline = this.buffer.indexOf('\n')) >= 0) {
        const line = this.buffer.slice(0, newline);
        this.buffer = this.buffer.slice(newline + 1);
        this.waiting.shift()?.(JSON.parse(line));
      }
    });
  }

  request(body) {
    return new Promise((resolve) => {
      this.waiting.push(resolve);
      this.socket.write(`${JSON.stringify(body)}\n`);
    });
  }

  close() {
    this.socket.destroy();
  }
}

// Resident memory by what it maps: each library or file by name, the heap, the rest of the
// anonymous memory (thread stacks, allocator arenas, the offscreen back buffer) as "[anon]".
function rssByMapping(pid) {
  const groups = new Map();
  let name = null;
  for (const line of fs.readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
    const header = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \d+\s*(.*)$/.exec(line);
    if (header) {
      name = header[1] ? path.basename(header[1]) : '[anon]';
      continue;
    }
    const rss = /^Rss:\s+(\d+) kB/.exec(line);
    if (rss && name !== null) groups.set(name, (groups.get(name) ?? 0) + Number(rss[1]));
  }
  return groups;
}

async function idleFigures(pid, options) {
  if (!options.idle) return {};
  const figures = await idleOf(() => [pid]);
  if (options.breakdown) {
    figures.mappings = rssByMapping(pid);
    figures.libraries = fs.readFileSync(`/proc/${pid}/maps`, 'utf8').split('\n')
      .filter((line) => /\.so[.\d]*$/.test(line)).map((line) => line.split(/\s+/).pop())
      .filter((lib, i, all) => all.indexOf(lib) === i).length;
  }
  return figures;
}

// The program's milestone lines (TOVANEL_STARTUP_TRACE), as ms since the spawn, and a way to
// wait for one of them.
function collectTrace(child, started) {
  const milestones = [];
  const waiting = [];
  milestones.reached = (name) => {
    const found = milestones.find((m) => m.name === name);
    if (found) return Promise.resolve(found.ms);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`the program did not reach "${name}"`)), MILESTONE_DEADLINE_MS);
      waiting.push({ name, resolve, timer });
    });
  };
  let pending = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk) => {
    pending += chunk;
    let newline;
    while ((newline = pending.indexOf('\n')) >= 0) {
      const line = pending.slice(0, newline);
      pending = pending.slice(newline + 1);
      const m = /^startup-trace milestone=(.+) monotonic_ns=(\d+) rss_kb=(\d+)$/.exec(line);
      if (!m) continue;
      const milestone = { name: m[1], ms: Number(BigInt(m[2]) - started) / 1e6, rss: Number(m[3]) };
      milestones.push(milestone);
      for (const waiter of waiting.filter((w) => w.name === milestone.name)) {
        clearTimeout(waiter.timer);
        waiter.resolve(milestone.ms);
      }
    }
  });
  return milestones;
}

function stop(child) {
  return new Promise((resolve) => {
    if (child.exitCode !== null) return resolve();
    child.once('exit', resolve);
    child.kill('SIGTERM');
  });
}

// The trace is always on when measuring: it tells when the first frame and the list were painted.
function startProgram(program, home, env, options = {}) {
  const socketPath = path.join(home, `ui-${process.hrtime.bigint()}.sock`);
  const started = process.hrtime.bigint();
  const child = spawn(program, [], {
    stdio: ['ignore', 'ignore', options.trace ? 'pipe' : 'ignore'],
    env: { ...process.env, ...env, ...(options.trace ? { TOVANEL_STARTUP_TRACE: '1' } : {}), XDG_CONFIG_HOME: path.join(home, 'config'), XDG_CACHE_HOME: path.join(home, 'cache'),
      QT_QPA_PLATFORM: 'offscreen', TOVANEL_UI_AUTOMATION_SOCKET: socketPath },
  });
  return { child, socketPath, started };
}

// A first start that signs in through the screen, so later starts find a stored token.
async function signIn(program, home, env) {
  const { child, socketPath } = startProgram(program, home, env);
  const automation = await Automation.connect(socketPath);
  for (let i = 0; i < 500 && (await automation.request({ op: 'state' })).route !== '/login'; i++) await sleep(20);
  await automation.request({ op: 'type', target: 'userId', text: 'bench' });
  await automation.request({ op: 'type', target: 'password', text: 'bench' });
  await automation.request({ op: 'click', target: 'loginButton' });
  const answer = await automation.request({ op: 'waitRows', count: CONVERSATIONS });
  if (!answer.ok) throw new Error(`sign-in failed: ${JSON.stringify(answer)}`);
  automation.close();
  await stop(child);
}

async function measureProgram(program, home, env, options) {
  const { child, socketPath, started } = startProgram(program, home, env, { trace: true });
  const milestones = collectTrace(child, started);
  const automation = await Automation.connect(socketPath);
  const answer = await automation.request({ op: 'waitRows', count: CONVERSATIONS });
  const msToList = Number(process.hrtime.bigint() - started) / 1e6;
  if (!answer.ok) throw new Error(`the list did not fill: ${JSON.stringify(answer)}`);
  automation.close();
  const msToFirstFrame = await milestones.reached('first frame painted');
  const msToListPainted = await milestones.reached('list painted');
  const idle = await idleFigures(child.pid, options);
  await stop(child);
  return { ms: msToList, msToFirstFrame, msToListPainted, milestones, ...idle };
}

// The bare window says "shown" from its first paint event and "painted" once that frame is done.
async function measureBaseline(baseline, options) {
  const started = process.hrtime.bigint();
  const child = spawn(baseline, [], { stdio: ['ignore', 'pipe', 'ignore'], env: { ...process.env, QT_QPA_PLATFORM: 'offscreen' } });
  const times = {};
  await new Promise((resolve) => {
    let pending = '';
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (chunk) => {
      const now = Number(process.hrtime.bigint() - started) / 1e6;
      pending += chunk;
      for (const line of pending.split('\n').slice(0, -1)) times[line] ??= now;
      pending = pending.slice(pending.lastIndexOf('\n') + 1);
      if (times.painted !== undefined) resolve();
    });
  });
  const idle = await idleFigures(child.pid, options);
  await stop(child);
  return { ms: times.shown, msToFirstFrame: times.painted, ...idle };
}

function summary(results) {
  const of = (key) => median(results.map((r) => r[key]));
  return {
    ms: Math.round(of('ms')),
    firstFrame: Math.round(of('msToFirstFrame')),
    listPainted: Math.round(of('msToListPainted')),
    rss: of('rss'),
    pss: of('pss'),
    anon: of('anon'),
    processes: of('processes'),
    cpu: of('cpuPerMin')?.toFixed(2),
  };
}

// "n/a" where theirs is nothing to divide by (a tab that costs no measurable CPU, say).
const ratio = (ours, theirs) => (theirs > 0 ? (ours / theirs).toFixed(2) : 'n/a');

function printFigures(a, b, started, tab, measuring) {
  const memory = (r) => `idle_rss_kb=${r.rss} idle_pss_kb=${r.pss} idle_anon_kb=${r.anon}`;
  if (measuring.idle) {
    console.log(`startup ms_to_list=${a.ms} ms_to_first_frame=${a.firstFrame} ms_to_list_painted=${a.listPainted} ${memory(a)} idle_cpu_ms_per_min=${a.cpu}`);
    console.log(`startup baseline ms_to_window=${b.ms} ms_to_first_frame=${b.firstFrame} ${memory(b)} idle_cpu_ms_per_min=${b.cpu}`);
    console.log(`startup ratio time=${ratio(a.ms, b.ms)} idle_rss=${ratio(a.rss, b.rss)} first_frame=${ratio(a.firstFrame, b.firstFrame)} idle_pss=${ratio(a.pss, b.pss)} idle_anon=${ratio(a.anon, b.anon)}`);
  } else {
    console.log(`startup ms_to_list=${a.ms} ms_to_first_frame=${a.firstFrame} ms_to_list_painted=${a.listPainted}`);
    console.log(`startup baseline ms_to_window=${b.ms} ms_to_first_frame=${b.firstFrame}`);
    console.log(`startup ratio time=${ratio(a.ms, b.ms)} first_frame=${ratio(a.firstFrame, b.firstFrame)}`);
  }
  if (!started) return;
  // Against the browser, the program's time is to its painted list too.
  for (const [name, c] of [['started', started], ['tab', tab]]) {
    const figures = measuring.idle ? ` processes=${c.processes} ${memory(c)} idle_cpu_ms_per_min=${c.cpu}` : '';
    console.log(`startup browser ${name} ms_to_list_painted=${c.ms}${figures}`);
  }
  for (const [name, c] of [['browser_started', started], ['browser_tab', tab]]) {
    const figures = measuring.idle
      ? ` idle_rss=${ratio(a.rss, c.rss)} idle_pss=${ratio(a.pss, c.pss)} idle_anon=${ratio(a.anon, c.anon)} idle_cpu=${ratio(a.cpu, c.cpu)}`
      : '';
    console.log(`startup ratio ${name} list_painted=${ratio(a.listPainted, c.ms)}${figures}`);
  }
}

// Medians over the runs: each milestone's time and resident memory, in the order reached, then
// the resident memory at idle by mapping, ours beside the bare window's, largest difference first.
function printBreakdown(ours, theirs) {
  const names = ours[0].milestones.map((m) => m.name);
  for (const name of names) {
    const reached = ours.map((r) => r.milestones.find((m) => m.name === name)).filter(Boolean);
    console.log(`startup trace milestone="${name}" ms=${Math.round(median(reached.map((m) => m.ms)))} rss_kb=${median(reached.map((m) => m.rss))}`);
  }
  if (!ours[0].mappings) return;
  const at = (results, name) => median(results.map((r) => r.mappings.get(name) ?? 0));
  const all = new Set([...ours.flatMap((r) => [...r.mappings.keys()]), ...theirs.flatMap((r) => [...r.mappings.keys()])]);
  const rows = [...all].map((name) => ({ name, ours: at(ours, name), theirs: at(theirs, name) }))
    .sort((a, b) => (b.ours - b.theirs) - (a.ours - a.theirs));
  for (const row of rows.filter((r) => Math.abs(r.ours - r.theirs) >= 256)) {
    console.log(`startup idle_rss mapping="${row.name}" kb=${row.ours} baseline_kb=${row.theirs}`);
  }
  const rest = rows.filter((r) => Math.abs(r.ours - r.theirs) < 256);
  console.log(`startup idle_rss mapping="(${rest.length} others)" kb=${rest.reduce((n, r) => n + r.ours, 0)} baseline_kb=${rest.reduce((n, r) => n + r.theirs, 0)}`);
  console.log(`startup libraries mapped=${median(ours.map((r) => r.libraries))} baseline_mapped=${median(theirs.map((r) => r.libraries))}`);
}

async function main() {
  const [program, baseline, ...options] = process.argv.slice(2);
  const runs = Number((options.find((o) => o.startsWith('runs=')) ?? 'runs=3').slice(5));
  const measuring = { idle: !options.includes('idle=no'), breakdown: options.includes('breakdown'), browser: options.includes('browser=yes') };
  const peer = createPeer();
  const port = await peer.listen(0);
  const base = `http://127.0.0.1:${port}/`;
  await scriptBackend(base);
  const page = servePage(peer, base, CONVERSATIONS);
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'tovanel-bench-'));
  const env = {
    TOVANEL_ENVIRONMENT: 'prod',
    TOVANEL_PROD_REALTOR_BASE_URL: base,
    TOVANEL_PROD_LOGIN_URL: base,
    TOVANEL_PROD_ADMIN_URL: base,
    TOVANEL_PROD_SOCKET_BASE_URL: `http://127.0.0.1:${peer.realtime.port}/socket.io`,
    TOVANEL_REMOTE_CONFIG_BASE_URL: base,
    TOVANEL_CREDENTIALS_FILE: path.join(home, 'no-credentials.json'),
  };
  try {
    await signIn(program, home, env);
    const ours = [];
    const theirs = [];
    const started = [];
    const tabs = [];
    // Each run takes one of each in turn, so that a change in the machine's load falls on all.
    for (let i = 0; i < runs; i++) {
      ours.push(await measureProgram(program, home, env, measuring));
      theirs.push(await measureBaseline(baseline, measuring));
      if (!measuring.browser) continue;
      started.push(await measureStartedBrowser(page, SESSION, measuring));
      tabs.push(await measureAddedTab(page, SESSION, measuring));
    }
    printFigures(summary(ours), summary(theirs), measuring.browser && summary(started), measuring.browser && summary(tabs), measuring);
    if (measuring.breakdown) printBreakdown(ours, theirs);
  } finally {
    fs.rmSync(home, { recursive: true, force: true });
    process.exit(0);
  }
}

main().catch((err) => {
  console.error(`bench/startup: ${err.message}`);
  process.exit(1);
});
