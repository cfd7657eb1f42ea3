'use strict';

// One loopback HTTP server for every fake REST service the program talks to. Each service
// module registers its routes through `peer.route()`; all of them share one control store.
// The real-time server listens on a port of its own (see realtime.js) but is steered
// through the same control store, so one reset clears it too. So is the proxy (proxy.js),
// when asked for.

const http = require('node:http');
const { createControl, routeKey, CONTROL_PREFIX } = require('./control');
const { readBody, jsonAnswer, sendAnswer, listenOn } = require('./http');
const { createRealtime } = require('./realtime');
const { createProxy } = require('./proxy');
const backend = require('./backend');
const google = require('./google');
const files = require('./files');

const SERVICES = [backend];
SERVICES.push(google, files);

// Longer than any test, so the server never closes an idle connection just as the
// client reuses it; that race would show up as a random transport failure.
const KEEP_ALIVE_MS = 120_000;

function pathOf(url) {
  const query = url.indexOf('?');
  return query < 0 ? url : url.slice(0, query);
}

function noSuchRoute() {
  return jsonAnswer(404, { code: '9404', message: 'no such route' });
}

function createDispatcher(control, routes) {
  return async function dispatch(req, res) {
    const body = await readBody(req);
    const ctx = { method: req.method, url: req.url, path: pathOf(req.url), headers: req.headers, body };
    if (ctx.path.startsWith(CONTROL_PREFIX)) return sendAnswer(req, res, await control.handle(ctx));
    control.record(ctx);
    if (!control.isAnswering()) return req.socket.destroy();
    const handler = routes.get(routeKey(ctx.method, ctx.path));
    const answer = control.takeScript(ctx.method, ctx.path) ?? (handler ? await handler(ctx) : noSuchRoute());
    return sendAnswer(req, res, answer);
  };
}

function failRequest(res, err) {
  console.error(`peer: ${err.stack ?? err}`);
  if (res.headersSent) return res.destroy();
  res.writeHead(500, { 'content-type': 'application/json' });
  res.end(JSON.stringify({ code: '9500', message: `peer failure: ${err.message}` }));
}

function createPeer(options = {}) {
  const control = createControl();
  const routes = new Map();
  const dispatch = createDispatcher(control, routes);
  const server = http.createServer((req, res) => dispatch(req, res).catch((err) => failRequest(res, err)));
  server.keepAliveTimeout = KEEP_ALIVE_MS;
  const realtime = createRealtime({ demo: options.demo, port: options.realtimePort });
  realtime.register(control);
  const proxy = options.proxy ? createProxy() : null;
  proxy?.register(control);

  const peer = {
    options,
    server,
    control,
    realtime,
    proxy,
    route: (method, path, handler) => routes.set(routeKey(method, path), handler),
    listen: async (port = 0) => {
      const mainPort = await listenOn(server, port);
      await realtime.start();
      await proxy?.start();
      return mainPort;
    },
  };
  for (const service of SERVICES) service.register(peer);
  return peer;
}

module.exports = { createPeer };
