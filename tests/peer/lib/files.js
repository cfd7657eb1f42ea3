'use strict';

// The installer host: serves files from disk, byte for byte, under paths the test chooses.
// A path may instead promise the whole file and drop the connection after `cutAfterBytes`, or
// send that many bytes and then nothing while holding the connection (`stallAfterBytes`).
// 404 and other statuses are scripted through /__peer/script as for any route.
//
// Control: POST /__peer/files { path, file (absolute path on disk), cutAfterBytes?, stallAfterBytes? }

const fs = require('node:fs/promises');
const path = require('node:path');
const { jsonAnswer } = require('./http');
const { ControlError, parseJsonObject, checkFields } = require('./control');

const FILE_FIELDS = { path: 'string', file: 'string', cutAfterBytes: 'integer', stallAfterBytes: 'integer' };

function register(peer) {
  let served = new Map(); // request path -> { file, cutAfterBytes, stallAfterBytes }

  async function serveFile(ctx) {
    const entry = served.get(ctx.path);
    if (!entry) return jsonAnswer(404, { error: 'no such file' });
    const rawBody = await fs.readFile(entry.file);
    return { status: 200, rawBody, contentType: 'application/octet-stream', cutAfterBytes: entry.cutAfterBytes, stallAfterBytes: entry.stallAfterBytes };
  }

  peer.control.addEndpoint('POST', '/__peer/files', async (ctx) => {
    const body = checkFields(parseJsonObject(ctx.body), FILE_FIELDS);
    if (!body.path?.startsWith('/') || body.path.startsWith('/__peer/')) throw new ControlError('field "path" must start with "/" outside /__peer/');
    if (!body.file || !path.isAbsolute(body.file)) throw new ControlError('field "file" must be an absolute path');
    try {
      await fs.access(body.file);
    } catch {
      throw new ControlError(`cannot read ${body.file}`);
    }
    if (body.cutAfterBytes !== undefined && body.cutAfterBytes < 0) throw new ControlError('field "cutAfterBytes" must not be negative');
    if (body.stallAfterBytes !== undefined && body.stallAfterBytes < 0) throw new ControlError('field "stallAfterBytes" must not be negative');
    served.set(body.path, { file: body.file, cutAfterBytes: body.cutAfterBytes, stallAfterBytes: body.stallAfterBytes });
    peer.route('GET', body.path, serveFile);
    return jsonAnswer(200, { ok: true });
  });
  peer.control.onReset(() => {
    served = new Map();
  });
}

module.exports = { register };
