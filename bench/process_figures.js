'use strict';

// What bench/startup reads from /proc about a process, or about every process of a browser.

const fs = require('node:fs');

// Past the 30 s after which Qt's pool ends idle worker threads: a thread that ends inside the
// window would take its CPU time out of the sum.
const IDLE_SETTLE_MS = 35000;
const IDLE_WINDOW_MS = 30000;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// CPU time of every thread in nanoseconds (schedstat), summed, in ms: tick-based utime/stime
// would charge whole 10 ms ticks to a process that only wakes for a ping.
function cpuMs(pid) {
  let ns = 0;
  for (const task of fs.readdirSync(`/proc/${pid}/task`)) {
    try {
      ns += Number(fs.readFileSync(`/proc/${pid}/task/${task}/schedstat`, 'utf8').split(' ')[0]);
    } catch {
      // the thread ended meanwhile
    }
  }
  return ns / 1e6;
}

function rssKb(pid) {
  return Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
}

// Resident memory, its proportional share (a page mapped by n processes counts 1/n in each,
// so the library pages every Qt program or every process of a browser maps count once
// between them) and the anonymous memory, no one's but this process's, in kB.
function memoryKb(pid) {
  const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(rollup)[1]);
  return { rss: rssKb(pid), pss: field('Pss'), anon: field('Anonymous') };
}

function parentOf(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  // The command name in parentheses may hold spaces; the parent's pid is the second field after it.
  return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
}

// Every process of a browser: those under the one started, and those that name the folder it
// was given (`marker`) on their command line, as the crash handlers do, which leave the tree
// for init's.
function processesOf(rootPid, marker) {
  const children = new Map();
  const marked = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const pid = Number(entry);
    try {
      const parent = parentOf(pid);
      children.set(parent, [...(children.get(parent) ?? []), pid]);
      if (fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes(marker)) marked.push(pid);
    } catch {
      // the process ended meanwhile
    }
  }
  const found = new Set([rootPid, ...marked]);
  for (const pid of found) for (const child of children.get(pid) ?? []) found.add(child);
  return [...found];
}

// The figures summed over processes; one that ends while being read counts no more.
function memoryOfAll(pids) {
  const sum = { rss: 0, pss: 0, anon: 0, processes: 0 };
  for (const pid of pids) {
    try {
      const one = memoryKb(pid);
      sum.rss += one.rss;
      sum.pss += one.pss;
      sum.anon += one.anon;
      sum.processes += 1;
    } catch {
      // ended
    }
  }
  return sum;
}

function cpuMsOfAll(pids) {
  const each = new Map();
  for (const pid of pids) {
    try {
      each.set(pid, cpuMs(pid));
    } catch {
      // ended
    }
  }
  return each;
}

// CPU spent between two readings: a process started in between counts whole, one that ended
// in between is lost (as is a thread that ends, in cpuMs).
function cpuMsBetween(before, after) {
  let ms = 0;
  for (const [pid, total] of after) ms += total - (before.get(pid) ?? 0);
  return ms;
}

// Memory after IDLE_SETTLE_MS and CPU per minute over the next IDLE_WINDOW_MS of idling, summed
// over what `processes()` lists at each reading.
async function idleFigures(processes) {
  await sleep(IDLE_SETTLE_MS);
  const before = cpuMsOfAll(processes());
  await sleep(IDLE_WINDOW_MS);
  const pids = processes();
  const cpu = cpuMsBetween(before, cpuMsOfAll(pids));
  return { ...memoryOfAll(pids), cpuPerMin: (cpu * 60_000) / IDLE_WINDOW_MS };
}

module.exports = { sleep, rssKb, processesOf, idleFigures };
