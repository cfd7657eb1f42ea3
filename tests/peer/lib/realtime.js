'use strict';

// The push channel the program keeps open beside the REST backend: a socket.io server on
// its own loopback port, so the tests can kill and restart it (same port, same record of
// joins) while the control endpoints on the main port stay reachable.

const http = require('node:http');
const { setImmediate: nextTurn } = require('node:timers/promises');
const { Server } = require('socket.io');
const { jsonAnswer, listenOn } = require('./http');
const { ControlError, parseJsonObject, parseOptionalJsonObject, checkFields } = require('./control');
const { DEMO_CUSTOMERS } = require('./demo');

const ENGINE_PATH = '/socket.io';
const NAMESPACE = '/socket.io';
const DEFAULT_HEARTBEAT = Object.freeze({ pingInterval: 25_000, pingTimeout: 20_000 });
const DEMO_PERIOD_MS = 20_000;
// Anything beyond this would overflow Node's timers and fire at once.
const MAX_TIMER_MS = 2 ** 31 - 1;
// Names socket.io refuses to emit because they mean something to the library itself.
const RESERVED_EVENTS = new Set(['connect', 'connect_error', 'disconnect', 'disconnecting', 'newListener', 'removeListener']);
const ATTACHMENT = Buffer.from([0x00, 0x01, 0xfe, 0xff]);
const FLOOD_MAX = 10_000_000;
// Flood pacing: emit a batch, then let the sockets drain whenever a client has this many
// packets queued, so a slow reader costs bounded memory rather than an ever-growing queue.
const FLOOD_BATCH = 64;
const FLOOD_HIGH_WATER = 256;

const noop = () => {};

// The sender's clock in microseconds; the benchmark client reads its own the same way.
function wallClockUs() {
  return Math.round((performance.timeOrigin + performance.now()) * 1000);
}

let lastNotificationId = 50_000;

function notificationFrom(customer, message) {
  const id = ++lastNotificationId;
  return {
    id,
    consultingId: customer.consultingId,
    consultingDetailId: 900_000 + id,
    contractId: customer.contractId,
    contents: message,
    type: 1,
    state: 1,
    confirm: 0,
    createdAt: Date.now(),
    sender: { id: customer.memberId, name: customer.memberName },
    linkUrl: `consulting/${customer.consultingId}?tab=chat`,
  };
}

// Round robin over customers, and over each customer's lines, so every push differs.
function createDemoFeed() {
  let turn = 0;
  return () => {
    const customer = DEMO_CUSTOMERS[turn % DEMO_CUSTOMERS.length];
    const message = customer.messages[Math.floor(turn / DEMO_CUSTOMERS.length) % customer.messages.length];
    turn += 1;
    return notificationFrom(customer, message);
  };
}

// The engine reads its ping settings live from the server options; pin every connection to
// the values it was told in its handshake, so changing them only affects later connections.
function pinHeartbeat(conn, { pingInterval, pingTimeout }) {
  conn.schedulePing = function schedulePing() {
    this.pingIntervalTimer = setTimeout(() => {
      this.hasRefreshedPingTimeout = false;
      this.sendPacket('ping');
      this.resetPingTimeout();
    }, pingInterval);
  };
  conn.resetPingTimeout = function resetPingTimeout() {
    clearTimeout(this.pingTimeoutTimer);
    this.pingTimeoutTimer = setTimeout(() => {
      if (this.readyState !== 'closed') this.onClose('ping timeout');
    }, pingTimeout);
  };
}

function webSocketOf(conn) {
  return conn.transport?.name === 'websocket' ? conn.transport.socket : null;
}

// A silenced connection neither writes nor times out: to the client the server looks hung
// with the TCP connection still open, which only its own ping time-out can detect.
function silence(conn) {
  const saved = { schedulePing: conn.schedulePing, resetPingTimeout: conn.resetPingTimeout };
  clearTimeout(conn.pingIntervalTimer);
  clearTimeout(conn.pingTimeoutTimer);
  conn.pingIntervalTimer = null;
  conn.pingTimeoutTimer = null;
  conn.schedulePing = noop;
  conn.resetPingTimeout = noop;
  conn.sendPacket = noop;
  conn.writeBuffer = [];
  conn.packetsFn = [];
  const ws = webSocketOf(conn);
  if (ws) ws._autoPong = false;
  return saved;
}

function unsilence(conn, saved) {
  Object.assign(conn, saved);
  delete conn.sendPacket;
  const ws = webSocketOf(conn);
  if (ws) ws._autoPong = true;
  if (conn.readyState === 'open') conn.schedulePing();
}

// Wait until the client has taken most of what is queued for it (or has gone away).
function drained(conn) {
  if (conn.readyState !== 'open' || conn.writeBuffer.length < FLOOD_HIGH_WATER) return nextTurn();
  return new Promise((resolve) => {
    const transport = conn.transport;
    const done = () => {
      transport.off('drain', done);
      conn.off('close', done);
      resolve();
    };
    transport.on('drain', done);
    conn.on('close', done);
  });
}

function notFound(req, res) {
  res.writeHead(404, { 'content-type': 'text/plain; charset=utf-8' });
  res.end('not found\n');
}

const HEARTBEAT_FIELDS = { pingInterval: 'integer', pingTimeout: 'integer' };
const EMIT_FIELDS = { event: 'string', args: 'any', binary: 'boolean' };
const RAW_FIELDS = { frame: 'string', binaryFrame: 'string' };
const DROP_FIELDS = { abrupt: 'boolean' };
const REFUSE_FIELDS = { on: 'boolean' };
const FLOOD_FIELDS = { count: 'integer', event: 'string', conversations: 'integer', contentsLength: 'integer' };
// A flood's messages may be padded up to this many characters (each, as sent).
const FLOOD_CONTENTS_MAX = 16 * 1024 * 1024;
const BASE64 = /^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$/;

function checkEventName(event) {
  if (!event) throw new ControlError('field "event" is required and must not be empty');
  if (RESERVED_EVENTS.has(event)) throw new ControlError(`"${event}" is reserved by socket.io and cannot be emitted`);
}

function parseHeartbeat(text) {
  const body = checkFields(parseJsonObject(text), HEARTBEAT_FIELDS);
  if (Object.keys(body).length === 0) throw new ControlError('give "pingInterval" and/or "pingTimeout"');
  for (const [name, ms] of Object.entries(body)) {
    if (ms < 1 || ms > MAX_TIMER_MS) throw new ControlError(`field "${name}" must be 1..${MAX_TIMER_MS} ms`);
  }
  return body;
}

function parseEmit(text) {
  const body = checkFields(parseJsonObject(text), EMIT_FIELDS);
  checkEventName(body.event);
  const args = body.args ?? [];
  if (!Array.isArray(args)) throw new ControlError('field "args" must be an array (the event arguments, in order)');
  return { event: body.event, args, binary: body.binary ?? false };
}

function parseRaw(text) {
  const body = checkFields(parseJsonObject(text), RAW_FIELDS);
  if ((body.frame === undefined) === (body.binaryFrame === undefined)) {
    throw new ControlError('give exactly one of "frame" (text) or "binaryFrame" (base64)');
  }
  if (body.frame !== undefined) return { data: body.frame, binary: false };
  if (!BASE64.test(body.binaryFrame)) throw new ControlError('field "binaryFrame" is not valid base64');
  return { data: Buffer.from(body.binaryFrame, 'base64'), binary: true };
}

function parseFlood(text) {
  const body = checkFields(parseJsonObject(text), FLOOD_FIELDS);
  if (body.count === undefined || body.count < 1 || body.count > FLOOD_MAX) {
    throw new ControlError(`field "count" is required and must be 1..${FLOOD_MAX}`);
  }
  const event = body.event ?? 'NOTIFICATION';
  checkEventName(event);
  const contentsLength = body.contentsLength ?? 0;
  if (contentsLength < 0 || contentsLength > FLOOD_CONTENTS_MAX) {
    throw new ControlError(`field "contentsLength" must be 0..${FLOOD_CONTENTS_MAX}`);
  }
  const conversations = body.conversations ?? 0;
  if (conversations < 0 || conversations > FLOOD_MAX) throw new ControlError(`field "conversations" must be 0..${FLOOD_MAX}`);
  return { count: body.count, event, conversations, contentsLength };
}

function createRealtime({ demo = false, port: requestedPort = 0 } = {}) {
  let heartbeat = { ...DEFAULT_HEARTBEAT };
  let joins = [];
  let port = requestedPort;
  let live = null; // { httpServer, io, nsp, tcp } while listening
  let lifecycle = Promise.resolve(); // start and stop never overlap
  let refusing = false; // the namespace answers every connect with an error
  const silenced = new Map(); // engine connection -> what silence() replaced
  const demoFeeds = new Map(); // joined socket -> interval timer
  const nextDemoNotification = createDemoFeed();

  function startDemoFeed(socket) {
    if (demoFeeds.has(socket)) return;
    demoFeeds.set(socket, setInterval(() => socket.emit('NOTIFICATION', nextDemoNotification()), DEMO_PERIOD_MS));
  }

  function stopDemoFeed(socket) {
    clearInterval(demoFeeds.get(socket));
    demoFeeds.delete(socket);
  }

  function onSocket(socket) {
    socket.on('join', (...args) => {
      // An acknowledgement callback is socket.io plumbing, not something the client sent.
      if (typeof args.at(-1) === 'function') args.pop();
      joins.push({ socketId: socket.id, args, at: Date.now() });
      if (demo) startDemoFeed(socket);
    });
    socket.on('disconnect', () => stopDemoFeed(socket));
  }

  async function listen() {
    const httpServer = http.createServer(notFound);
    const tcp = new Set();
    httpServer.on('connection', (sock) => {
      tcp.add(sock);
      sock.once('close', () => tcp.delete(sock));
    });
    const io = new Server(httpServer, { path: ENGINE_PATH, transports: ['websocket'], serveClient: false, ...heartbeat });
    io.engine.on('connection', (conn) => {
      pinHeartbeat(conn, heartbeat);
      conn.once('close', () => silenced.delete(conn));
    });
    const nsp = io.of(NAMESPACE);
    nsp.use((socket, next) => next(refusing ? new Error('not allowed') : undefined));
    nsp.on('connection', onSocket);
    try {
      port = await listenOn(httpServer, port);
    } catch (err) {
      io.close();
      throw new ControlError(`cannot listen on 127.0.0.1:${port}: ${err.message}`, 409);
    }
    live = { httpServer, io, nsp, tcp };
  }

  // Abrupt on purpose: the client must see the server vanish, not a polite goodbye.
  async function close() {
    const { io, tcp } = live;
    live = null;
    for (const conn of Object.values(io.engine.clients)) webSocketOf(conn)?.terminate();
    for (const sock of tcp) sock.destroy();
    silenced.clear();
    await io.close();
  }

  const serialised = (step) => {
    const run = lifecycle.then(step);
    lifecycle = run.catch(noop);
    return run;
  };
  const start = () => serialised(() => (live ? undefined : listen()));
  const stop = () => serialised(() => (live ? close() : undefined));

  const engineClients = () => (live ? Object.values(live.io.engine.clients) : []);
  const sockets = () => (live ? [...live.nsp.sockets.values()] : []);
  const audible = (conn) => !silenced.has(conn);

  function status() {
    return jsonAnswer(200, {
      port,
      running: live !== null,
      clients: live ? live.nsp.sockets.size : 0,
      joins: joins.map(({ socketId, args, at }) => ({ socketId, args, at })),
    });
  }

  function setHeartbeat(ctx) {
    heartbeat = { ...heartbeat, ...parseHeartbeat(ctx.body) };
    if (live) Object.assign(live.io.engine.opts, heartbeat);
    return jsonAnswer(200, { ok: true, ...heartbeat });
  }

  function emit(ctx) {
    const { event, args, binary } = parseEmit(ctx.body);
    const targets = sockets();
    if (live) live.nsp.emit(event, ...args, ...(binary ? [ATTACHMENT] : []));
    return jsonAnswer(200, { ok: true, clients: targets.length });
  }

  function sendRaw(ctx) {
    const { data, binary } = parseRaw(ctx.body);
    let clients = 0;
    for (const conn of engineClients().filter(audible)) {
      const ws = webSocketOf(conn);
      if (!ws || ws.readyState !== ws.OPEN) continue;
      ws.send(data, { binary });
      clients += 1;
    }
    return jsonAnswer(200, { ok: true, clients });
  }

  function dropTransport(ctx) {
    const { abrupt = false } = checkFields(parseOptionalJsonObject(ctx.body), DROP_FIELDS);
    const conns = engineClients();
    for (const conn of conns) {
      if (abrupt) webSocketOf(conn)?.terminate();
      else conn.close();
    }
    return jsonAnswer(200, { ok: true, clients: conns.length });
  }

  function disconnect(ctx) {
    checkFields(parseOptionalJsonObject(ctx.body), {});
    const targets = sockets();
    for (const socket of targets) socket.disconnect();
    return jsonAnswer(200, { ok: true, clients: targets.length });
  }

  function refuse(ctx) {
    const body = checkFields(parseJsonObject(ctx.body), REFUSE_FIELDS);
    if (body.on === undefined) throw new ControlError('field "on" is required');
    refusing = body.on;
    return jsonAnswer(200, { ok: true, refusing });
  }

  function silenceAll(ctx) {
    checkFields(parseOptionalJsonObject(ctx.body), {});
    const conns = engineClients().filter(audible);
    for (const conn of conns) silenced.set(conn, silence(conn));
    return jsonAnswer(200, { ok: true, clients: conns.length });
  }

  async function flood(ctx) {
    const { count, event, conversations, contentsLength } = parseFlood(ctx.body);
    const targets = sockets().filter((socket) => audible(socket.conn));
    if (targets.length === 0) throw new ControlError('no client is connected to the namespace', 409);
    const customer = DEMO_CUSTOMERS[0];
    // Without "conversations", one customer sends everything; with it, the messages go round
    // that many conversations of their own, numbered far above the demo's and the fixtures'.
    const customerOf = (serial) => {
      if (conversations === 0) return customer;
      const turn = (serial - 1) % conversations;
      return { ...customer, consultingId: 10_000_000 + turn, memberId: 20_000_000 + turn, memberName: `고객 ${turn + 1}` };
    };
    // The padding is made once; each message only differs in its first line.
    const padding = contentsLength > 0 ? ' 매물 문의드립니다.'.repeat(Math.ceil(contentsLength / 11)) : '';
    const contentsOf = (serial) => {
      const head = `flood ${serial}/${count}`;
      return contentsLength > head.length ? head + padding.slice(0, contentsLength - head.length) : head;
    };
    let sent = 0;
    while (sent < count) {
      const connected = targets.filter((socket) => socket.connected);
      if (connected.length === 0) break;
      for (const end = Math.min(count, sent + FLOOD_BATCH); sent < end; sent += 1) {
        const payload = { ...notificationFrom(customerOf(sent + 1), contentsOf(sent + 1)), sentAtUs: wallClockUs() };
        for (const socket of connected) socket.emit(event, payload);
      }
      await Promise.all(connected.map((socket) => drained(socket.conn)));
    }
    return jsonAnswer(200, { sent });
  }

  async function reset() {
    joins = [];
    refusing = false;
    heartbeat = { ...DEFAULT_HEARTBEAT };
    if (live) Object.assign(live.io.engine.opts, heartbeat);
    for (const [conn, saved] of silenced) unsilence(conn, saved);
    silenced.clear();
    await start();
  }

  function register(control) {
    const withoutBody = (action) => (ctx) => {
      checkFields(parseOptionalJsonObject(ctx.body), {});
      return action().then(() => status());
    };
    control.addEndpoint('GET', '/__peer/realtime', status);
    control.addEndpoint('POST', '/__peer/realtime/options', setHeartbeat);
    control.addEndpoint('POST', '/__peer/realtime/emit', emit);
    control.addEndpoint('POST', '/__peer/realtime/raw', sendRaw);
    control.addEndpoint('POST', '/__peer/realtime/drop-transport', dropTransport);
    control.addEndpoint('POST', '/__peer/realtime/disconnect', disconnect);
    control.addEndpoint('POST', '/__peer/realtime/silence', silenceAll);
    control.addEndpoint('POST', '/__peer/realtime/refuse', refuse);
    control.addEndpoint('POST', '/__peer/realtime/stop', withoutBody(stop));
    control.addEndpoint('POST', '/__peer/realtime/start', withoutBody(start));
    control.addEndpoint('POST', '/__peer/realtime/flood', flood);
    control.onReset(reset);
  }

  // For the demo's stdin: one notification now to every client that has joined.
  function pushDemoNotification() {
    const joined = [...demoFeeds.keys()];
    for (const socket of joined) socket.emit('NOTIFICATION', nextDemoNotification());
    return joined.length;
  }

  return { start, stop, register, pushDemoNotification, get port() { return port; } };
}

module.exports = { createRealtime, ENGINE_PATH, NAMESPACE };
