'use strict';

// One loopback HTTP server for every fake service the program talks to. Each service
// module registers its routes through `peer.route()`; all of them share one control store.

const http = require('node:http');
const { createControl, routeKey, CONTROL_PREFIX } = require('./control');
const { readBody, jsonAnswer, sendAnswer } = require('./http');
const backend = require('./backend');

const SERVICES = [backend];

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
    if (ctx.path.startsWith(CONTROL_PREFIX)) return sendAnswer(req, res, control.handle(ctx));
    control.record(ctx);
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

function listenOn(server, port) {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => {
      server.off('error', reject);
      resolve(server.address().port);
    });
  });
}

function createPeer(options = {}) {
  const control = createControl();
  const routes = new Map();
  const dispatch = createDispatcher(control, routes);
  const server = http.createServer((req, res) => dispatch(req, res).catch((err) => failRequest(res, err)));
  server.keepAliveTimeout = KEEP_ALIVE_MS;

  const peer = {
    options,
    server,
    control,
    route: (method, path, handler) => routes.set(routeKey(method, path), handler),
    listen: (port = 0) => listenOn(server, port),
  };
  for (const service of SERVICES) service.register(peer);
  return peer;
}

module.exports = { createPeer };
