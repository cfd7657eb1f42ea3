'use strict';

// An "answer" is the one shape every responder returns, scripted or built in:
//   { status, body?, rawBody?, contentType?, headers?, delayMs?, hangUp? }
// plus, for the installer host, cutAfterBytes: the body is promised whole but cut there, and
// stallAfterBytes: the body is promised whole, its start sent, and then nothing, the
// connection held open, as by a server that stalled.
// `headers` are extra response headers (a redirect's location, say).
// `body` is serialised as JSON; `rawBody` is sent as is; neither means an empty body.

const { setTimeout: sleep } = require('node:timers/promises');

// Responses that may carry neither a body nor a Content-Length.
const BODYLESS_STATUSES = new Set([204, 304]);

async function readBody(req) {
  const chunks = [];
  for await (const chunk of req) chunks.push(chunk);
  return Buffer.concat(chunks).toString('utf8');
}

function jsonAnswer(status, body) {
  return { status, body };
}

function encodeAnswer(answer) {
  if (answer.rawBody !== undefined) {
    return { payload: answer.rawBody, contentType: answer.contentType ?? 'text/plain; charset=utf-8' };
  }
  if (answer.body !== undefined) {
    return { payload: JSON.stringify(answer.body), contentType: answer.contentType ?? 'application/json' };
  }
  return { payload: '', contentType: answer.contentType };
}

async function sendAnswer(req, res, answer) {
  if (answer.delayMs > 0) await sleep(answer.delayMs);
  if (answer.hangUp) {
    // No status line at all: the client must see a transport failure, not an HTTP error.
    req.socket.destroy();
    return;
  }
  const { payload, contentType } = encodeAnswer(answer);
  const status = answer.status ?? 200;
  const headers = {};
  if (!BODYLESS_STATUSES.has(status)) headers['content-length'] = Buffer.byteLength(payload);
  if (contentType) headers['content-type'] = contentType;
  Object.assign(headers, answer.headers ?? {});
  if (answer.stallAfterBytes !== undefined) {
    res.writeHead(status, headers);
    res.write(Buffer.from(payload).subarray(0, answer.stallAfterBytes));
    return;
  }
  if (answer.cutAfterBytes !== undefined) {
    // Promise the whole body, send only its start, then drop the connection.
    res.writeHead(status, headers);
    res.write(Buffer.from(payload).subarray(0, answer.cutAfterBytes), () => req.socket.destroy());
    return;
  }
  res.writeHead(status, headers);
  res.end(payload);
}

// Loopback only: nothing the tests or the demo run should be reachable from elsewhere.
function listenOn(server, port) {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => {
      server.off('error', reject);
      resolve(server.address().port);
    });
  });
}

module.exports = { readBody, jsonAnswer, sendAnswer, listenOn };
