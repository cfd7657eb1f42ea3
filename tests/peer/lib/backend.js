'use strict';

// The realtor backend, served at the root of the program's base URL. In tests every
// route must be scripted; with --demo a small stateful fake answers whatever is not.

const { jsonAnswer } = require('./http');
const { createDemoBackend } = require('./demo');

const ROUTES = [
  { method: 'GET', path: '/api/check', name: 'check' },
  { method: 'POST', path: '/api/v1/login', name: 'login' },
  { method: 'POST', path: '/api/v1/auth/managers/refresh', name: 'refresh' },
  { method: 'POST', path: '/api/v1/logout', name: 'logout' },
  { method: 'GET', path: '/api/v1/message/chat/notifications/recent', name: 'recentNotifications' },
  { method: 'POST', path: '/api/v1/logging', name: 'logging' },
];

// Loud on purpose: a test that forgot to script a call should fail with a clear reason.
function notScripted(ctx) {
  return jsonAnswer(501, { code: '9501', message: `not scripted: ${ctx.method} ${ctx.path}` });
}

function register(peer) {
  const demo = peer.options.demo ? createDemoBackend() : null;
  for (const { method, path, name } of ROUTES) {
    peer.route(method, path, demo ? demo[name] : notScripted);
  }
}

module.exports = { register, ROUTES };
