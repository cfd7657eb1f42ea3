#!/usr/bin/env node
'use strict';

// Reference side of the real-time benchmark: the stock socket.io JavaScript client doing
// the same work per notification as the desktop program (strict read of the payload into
// a record), against the test peer's flood. Prints one result line on stdout.
//
//   node bench/realtime_node_client.js --control-port P --count N

const path = require('node:path');
const { createRequire } = require('node:module');
const { parseArgs } = require('node:util');

const PEER_DIR = path.join(__dirname, '..', 'tests', 'peer');
const IDLE_LIMIT_MS = 60_000;

function fail(message) {
  console.error(`realtime_node_client: ${message}`);
  process.exit(1);
}

function loadClient() {
  try {
    return createRequire(path.join(PEER_DIR, 'package.json'))('socket.io-client');
  } catch (err) {
    return fail(`cannot load socket.io-client from ${PEER_DIR} (run "npm ci" there): ${err.message}`);
  }
}

function parseOptions() {
  const usage = 'usage: node bench/realtime_node_client.js --control-port P --count N';
  let values;
  try {
    ({ values } = parseArgs({ options: { 'control-port': { type: 'string' }, count: { type: 'string' } } }));
  } catch (err) {
    return fail(`${err.message}\n${usage}`);
  }
  const controlPort = Number(values['control-port']);
  const count = Number(values.count);
  if (!/^\d+$/.test(values['control-port'] ?? '') || controlPort < 1 || controlPort > 65535) fail(`bad --control-port\n${usage}`);
  if (!/^\d+$/.test(values.count ?? '') || count < 1) fail(`bad --count\n${usage}`);
  return { controlPort, count };
}

// Same clock, same formula as the peer's stamp, so the difference is the delivery time.
function wallClockUs() {
  return Math.round((performance.timeOrigin + performance.now()) * 1000);
}

class PayloadError extends Error {}

function isObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// Integers arrive as JSON numbers; the program keeps the integral part, as a C++ cast would.
function intField(json, key) {
  const value = json[key];
  if (typeof value !== 'number' || !Number.isFinite(value)) throw new PayloadError(`"${key}" is not a number`);
  return Math.trunc(value);
}

function textField(json, key) {
  const value = json[key];
  if (typeof value !== 'string') throw new PayloadError(`"${key}" is not a string`);
  return value;
}

function senderFromJson(json) {
  if (!isObject(json)) throw new PayloadError('"sender" is not an object');
  return { id: intField(json, 'id'), name: textField(json, 'name') };
}

function fromJson(json) {
  if (!isObject(json)) throw new PayloadError('payload is not an object');
  return {
    id: intField(json, 'id'),
    consultingId: intField(json, 'consultingId'),
    consultingDetailId: intField(json, 'consultingDetailId'),
    contractId: intField(json, 'contractId'),
    contents: textField(json, 'contents'),
    type: intField(json, 'type'),
    state: intField(json, 'state'),
    confirm: intField(json, 'confirm'),
    createdAt: intField(json, 'createdAt'),
    sender: senderFromJson(json.sender),
    linkUrl: textField(json, 'linkUrl'),
  };
}

// Nearest-rank percentile of an ascending array.
function percentile(sorted, p) {
  return sorted[Math.max(0, Math.ceil(p * sorted.length) - 1)];
}

const oneDecimal = (x) => Math.round(x * 10) / 10;

async function controlCall(controlPort, method, route, body) {
  let response;
  try {
    response = await fetch(`http://127.0.0.1:${controlPort}${route}`, {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
  } catch (err) {
    throw new Error(`cannot reach the peer's control port ${controlPort}: ${err.cause?.message ?? err.message}`);
  }
  const text = await response.text();
  if (!response.ok) throw new Error(`${method} ${route} answered ${response.status}: ${text}`);
  return JSON.parse(text);
}

async function main() {
  const { controlPort, count } = parseOptions();
  const { io } = loadClient();
  const { port: realtimePort, running } = await controlCall(controlPort, 'GET', '/__peer/realtime');
  if (!running) fail('the peer reports its real-time server as stopped');

  const latencies = new Float64Array(count);
  let received = 0;
  let firstUs = 0;
  let cpuAtFirst = null;
  let flooding = false;
  let lastRecord = null; // held, as the program would hand it on

  let idle = setTimeout(() => fail(`nothing arrived for ${IDLE_LIMIT_MS / 1000} s (${received}/${count} events)`), IDLE_LIMIT_MS);
  const stillAlive = () => idle.refresh();

  const socket = io(`http://127.0.0.1:${realtimePort}/socket.io`, { transports: ['websocket'], reconnection: false });

  function finish() {
    const lastUs = wallClockUs();
    const cpu = process.cpuUsage(cpuAtFirst);
    clearTimeout(idle);
    latencies.sort();
    const seconds = (lastUs - firstUs) / 1e6;
    const fields = {
      events: count,
      events_per_s: seconds > 0 ? oneDecimal(count / seconds) : 0,
      cpu_us_per_event: oneDecimal((cpu.user + cpu.system) / count),
      p50_us: Math.round(percentile(latencies, 0.5)),
      p99_us: Math.round(percentile(latencies, 0.99)),
      max_rss_kb: process.resourceUsage().maxRSS,
    };
    const line = Object.entries(fields).map(([key, value]) => `${key}=${value}`).join(' ');
    process.stdout.write(`realtime client=node ${line}\n`);
    socket.disconnect();
    // A moment for the close to go out; never longer, whatever else is still open.
    setTimeout(() => process.exit(0), 100).unref();
  }

  socket.on('NOTIFICATION', (...args) => {
    if (received === 0) {
      cpuAtFirst = process.cpuUsage();
      firstUs = wallClockUs();
    }
    if (received >= count) return;
    if (args.length !== 1) fail(`NOTIFICATION came with ${args.length} arguments, expected 1`);
    const payload = args[0];
    try {
      lastRecord = fromJson(payload);
    } catch (err) {
      if (err instanceof PayloadError) fail(`unreadable NOTIFICATION: ${err.message}`);
      throw err;
    }
    if (typeof payload.sentAtUs !== 'number') fail('NOTIFICATION carries no "sentAtUs" stamp');
    latencies[received] = wallClockUs() - payload.sentAtUs;
    received += 1;
    stillAlive();
    if (received === count) finish();
  });

  socket.on('connect', () => {
    socket.emit('join', { id: '1', joinType: 'NOTIFICATION' });
    if (flooding) return;
    flooding = true;
    // The join has gone out first on the same connection, so the server knows us by now.
    controlCall(controlPort, 'POST', '/__peer/realtime/flood', { count })
      .catch((err) => fail(`flood request failed: ${err.message}`));
  });
  socket.on('connect_error', (err) => fail(`cannot connect to 127.0.0.1:${realtimePort}: ${err.message}`));
  socket.on('disconnect', (reason) => {
    if (received < count) fail(`disconnected after ${received}/${count} events: ${reason}`);
  });
}

main().catch((err) => fail(err.message));
