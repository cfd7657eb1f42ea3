'use strict';

// The shared store behind /__peer/: what the tests scripted, and what the program sent.
// Every fake service on the peer consults the same store, so one reset clears them all.

const { jsonAnswer } = require('./http');

const CONTROL_PREFIX = '/__peer/';

const SCRIPT_FIELDS = {
  method: 'string',
  path: 'string',
  status: 'integer',
  body: 'any',
  rawBody: 'string',
  contentType: 'string',
  headers: 'object',
  delayMs: 'number',
  hangUp: 'boolean',
  once: 'boolean',
};

const OK = jsonAnswer(200, { ok: true });

// A request the tests got wrong (400 by default), or one the peer's current state cannot serve.
class ControlError extends Error {
  constructor(message, status = 400) {
    super(message);
    this.status = status;
  }
}

function routeKey(method, path) {
  return `${method.toUpperCase()} ${path}`;
}

function parseJsonObject(text) {
  let value;
  try {
    value = JSON.parse(text);
  } catch (err) {
    throw new ControlError(`body is not valid JSON: ${err.message}`);
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) {
    throw new ControlError('body must be a JSON object');
  }
  return value;
}

function hasType(value, type) {
  if (type === 'any') return true;
  if (type === 'integer') return Number.isInteger(value);
  if (type === 'number') return typeof value === 'number' && Number.isFinite(value);
  return typeof value === type;
}

// Control bodies that carry no parameters may also be sent empty.
function parseOptionalJsonObject(text) {
  return text.trim() === '' ? {} : parseJsonObject(text);
}

function checkFields(value, fields) {
  for (const [name, field] of Object.entries(value)) {
    const type = fields[name];
    if (!type) throw new ControlError(`unknown field "${name}"; known: ${Object.keys(fields).join(', ') || 'none'}`);
    if (!hasType(field, type)) throw new ControlError(`field "${name}" must be of type ${type}`);
  }
  return value;
}

function checkScript(answerScript) {
  checkFields(answerScript, SCRIPT_FIELDS);
  if (!answerScript.method) throw new ControlError('field "method" is required');
  if (!answerScript.path?.startsWith('/')) throw new ControlError('field "path" is required and must start with "/"');
  if (answerScript.path.includes('?')) throw new ControlError('field "path" must not carry a query string; routes match without it');
  if (answerScript.path.startsWith(CONTROL_PREFIX)) throw new ControlError(`paths under ${CONTROL_PREFIX} cannot be scripted`);
  if (answerScript.status !== undefined && (answerScript.status < 100 || answerScript.status > 599)) throw new ControlError('field "status" must be 100..599');
  if (answerScript.body !== undefined && answerScript.rawBody !== undefined) throw new ControlError('give either "body" or "rawBody", not both');
  if (answerScript.headers !== undefined && (answerScript.headers === null || Array.isArray(answerScript.headers)
      || !Object.values(answerScript.headers).every((value) => typeof value === 'string'))) {
    throw new ControlError('field "headers" must be an object of strings');
  }
  if (answerScript.delayMs < 0) throw new ControlError('field "delayMs" must not be negative');
}

function answerOf(answerScript) {
  const { method, path, once, ...answer } = answerScript;
  return { status: 200, ...answer };
}

function createControl() {
  let requests = [];
  const scripts = new Map(); // route key -> { sticky: answer | null, queue: answer[] }
  const resetHooks = [];
  let answering = true; // false: every request to a fake service is hung up on, as by a dead network

  function addScript(answerScript) {
    checkScript(answerScript);
    const key = routeKey(answerScript.method, answerScript.path);
    const entry = scripts.get(key) ?? { sticky: null, queue: [] };
    if (answerScript.once) entry.queue.push(answerOf(answerScript));
    else entry.sticky = answerOf(answerScript);
    scripts.set(key, entry);
    return OK;
  }

  async function reset() {
    requests = [];
    scripts.clear();
    answering = true;
    for (const hook of resetHooks) await hook();
    return OK;
  }

  const endpoints = {
    'POST /__peer/script': (ctx) => addScript(parseJsonObject(ctx.body)),
    'GET /__peer/requests': () => jsonAnswer(200, requests),
    'DELETE /__peer/requests': () => { requests = []; return OK; },
    'POST /__peer/reset': reset,
    'POST /__peer/answering': (ctx) => {
      const body = checkFields(parseJsonObject(ctx.body), { on: 'boolean' });
      if (body.on === undefined) throw new ControlError('field "on" is required');
      answering = body.on;
      return jsonAnswer(200, { ok: true, answering });
    },
  };

  // Other fake services put their own knobs under the same prefix and clear them on reset.
  function addEndpoint(method, path, endpoint) {
    if (!path.startsWith(CONTROL_PREFIX)) throw new Error(`control path ${path} must start with ${CONTROL_PREFIX}`);
    endpoints[routeKey(method, path)] = endpoint;
  }

  function onReset(hook) {
    resetHooks.push(hook);
  }

  async function handle(ctx) {
    const endpoint = endpoints[routeKey(ctx.method, ctx.path)];
    if (!endpoint) {
      const known = Object.keys(endpoints).some((key) => key.endsWith(` ${ctx.path}`));
      return known
        ? jsonAnswer(405, { ok: false, error: `method ${ctx.method} not allowed on ${ctx.path}` })
        : jsonAnswer(404, { ok: false, error: `no control endpoint ${ctx.path}` });
    }
    try {
      return await endpoint(ctx);
    } catch (err) {
      if (err instanceof ControlError) return jsonAnswer(err.status, { ok: false, error: err.message });
      throw err;
    }
  }

  function record(ctx) {
    requests.push({ method: ctx.method, path: ctx.url, headers: { ...ctx.headers }, body: ctx.body });
  }

  // One-shot answers go first, in the order they were scripted; then the sticky one, if any.
  function takeScript(method, path) {
    const entry = scripts.get(routeKey(method, path));
    if (!entry) return null;
    return entry.queue.shift() ?? entry.sticky;
  }

  return { handle, record, takeScript, reset, addEndpoint, onReset, isAnswering: () => answering };
}

module.exports = {
  createControl,
  routeKey,
  CONTROL_PREFIX,
  ControlError,
  parseJsonObject,
  parseOptionalJsonObject,
  checkFields,
};
