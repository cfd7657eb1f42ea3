'use strict';

// An HTTP proxy on loopback ports of its own, for the tests of the program's proxy use. Qt
// never sends a loopback address through a proxy, so the program is pointed at a made-up host
// name instead; this proxy sends every request, whatever host it names, to that port on
// 127.0.0.1, and records what it relayed. The made-up name is never resolved anywhere.
//
// Both forms a client uses: absolute-form requests ("GET http://host:port/path") for plain
// HTTP, and CONNECT tunnels, which QWebSocket opens for its connection.
//
// It listens on two ports alike, so that a test can give two settings (http_proxy and
// https_proxy, say) a port each and tell by the record which one the program went by.
//
// Control: GET /__peer/proxy gives { ports: [a, b], relayed: [{ method, target, port }] },
// `port` being the one of the two the request came in on; a reset clears the record.

const http = require('node:http');
const net = require('node:net');
const { jsonAnswer, listenOn } = require('./http');

const KEEP_ALIVE_MS = 120_000;

// The port of "host:port" (a CONNECT target, or an absolute-form URL's authority); null
// without one: there is no default port to guess on loopback.
function loopbackPortOf(authority) {
  const match = /^(?:\[[^\]]*\]|[^:]*):(\d+)$/.exec(authority);
  const port = match ? Number(match[1]) : NaN;
  return port > 0 && port <= 65535 ? port : null;
}

function absoluteTarget(url) {
  try {
    const parsed = new URL(url);
    return parsed.protocol === 'http:' ? parsed : null;
  } catch {
    return null;
  }
}

function refuse(socket, status, reason) {
  socket.end(`HTTP/1.1 ${status} ${reason}\r\nContent-Length: 0\r\nConnection: close\r\n\r\n`);
}

function createProxy() {
  let relayed = [];
  const relay = (req, entry) => relayed.push({ ...entry, port: req.socket.localPort });

  function onRequest(req, res) {
    const target = absoluteTarget(req.url);
    const port = target && loopbackPortOf(target.host);
    if (!port) {
      res.writeHead(400, { 'content-type': 'text/plain' });
      res.end('absolute-form http URL with a port expected\n');
      return;
    }
    relay(req, { method: req.method, target: req.url });
    const headers = { ...req.headers };
    delete headers['proxy-connection'];
    const upstream = http.request({ host: '127.0.0.1', port, method: req.method, path: `${target.pathname}${target.search}`, headers, agent: false },
      (answer) => {
        res.writeHead(answer.statusCode, answer.headers);
        answer.pipe(res);
      });
    // The peer hanging up must reach the program as a hang-up, not as an answer of ours.
    upstream.on('error', () => req.socket.destroy());
    req.pipe(upstream);
  }

  function onConnect(req, client, head) {
    const port = loopbackPortOf(req.url);
    if (!port) return refuse(client, 400, 'Bad Request');
    relay(req, { method: 'CONNECT', target: req.url });
    let established = false;
    const upstream = net.connect(port, '127.0.0.1', () => {
      established = true;
      client.write('HTTP/1.1 200 Connection Established\r\n\r\n');
      if (head.length) upstream.write(head);
      upstream.pipe(client);
      client.pipe(upstream);
    });
    upstream.on('error', () => (established ? client.destroy() : refuse(client, 502, 'Bad Gateway')));
    client.on('error', () => upstream.destroy());
    upstream.on('close', () => established && client.destroy());
    client.on('close', () => upstream.destroy());
  }

  const servers = [0, 1].map(() => {
    const server = http.createServer(onRequest);
    server.keepAliveTimeout = KEEP_ALIVE_MS;
    server.on('connect', onConnect);
    return server;
  });

  const proxy = {
    ports: [],
    start: async () => {
      proxy.ports = await Promise.all(servers.map((server) => listenOn(server, 0)));
    },
    register: (control) => {
      control.addEndpoint('GET', '/__peer/proxy', () => jsonAnswer(200, { ports: proxy.ports, relayed }));
      control.onReset(() => {
        relayed = [];
      });
    },
  };
  return proxy;
}

module.exports = { createProxy };
