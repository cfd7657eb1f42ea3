'use strict';
// Starts Linux programs (node for the test peer, openssl, osslsigncode) for the Windows tests
// under Wine. Wine 8 starts a Linux program for a Windows one but hands back no handle to wait
// on, so a test could neither learn an exit code nor stop the peer. This runner sits on the
// Linux side of loopback instead, started by `scripts/windows test`.
//
//   node host_runner.js --address-file FILE PROGRAM...
//
// It runs only the PROGRAMs named on its command line, for a client that knows the token it
// writes to FILE (as "PORT TOKEN", the value of TOVANEL_HOST_RUNNER). A client sends one JSON
// line {"token", "mode", "program", "arguments"}:
//   mode "run":   the answer is one JSON line {"exitCode", "output"} once the program ended;
//   mode "start": the answer is {"started": true}; the program lives as long as the connection.

const { spawn } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const net = require('node:net');
const { parseArgs } = require('node:util');

const { values, positionals } = parseArgs({
  options: { 'address-file': { type: 'string' } },
  allowPositionals: true,
});
if (!values['address-file'] || positionals.length === 0) {
  console.error('usage: node host_runner.js --address-file FILE PROGRAM...');
  process.exit(2);
}

const allowed = new Set(positionals.map((program) => fs.realpathSync(program)));
const token = crypto.randomBytes(16).toString('hex');
const RUN_TIME_LIMIT_MS = 60000;

function isAllowed(program) {
  try {
    return allowed.has(fs.realpathSync(program));
  } catch {
    return false;
  }
}

function answer(socket, body) {
  socket.end(`${JSON.stringify(body)}\n`);
}

function run(socket, program, args) {
  const child = spawn(program, args, { stdio: ['ignore', 'pipe', 'pipe'], timeout: RUN_TIME_LIMIT_MS });
  const output = [];
  child.stdout.on('data', (chunk) => output.push(chunk));
  child.stderr.on('data', (chunk) => output.push(chunk));
  child.on('error', (error) => answer(socket, { exitCode: -1, output: String(error) }));
  child.on('close', (code) => answer(socket, { exitCode: code ?? -1, output: Buffer.concat(output).toString() }));
}

function start(socket, program, args) {
  const child = spawn(program, args, { stdio: ['ignore', 'ignore', 'inherit'] });
  child.on('error', (error) => answer(socket, { started: false, output: String(error) }));
  child.on('spawn', () => socket.write(`${JSON.stringify({ started: true })}\n`));
  child.on('exit', () => socket.end());
  // The test that asked for it has gone, or let it go.
  socket.on('close', () => child.kill());
}

function serve(socket) {
  let buffered = '';
  socket.on('error', () => {});
  socket.on('data', function onData(chunk) {
    buffered += chunk;
    const end = buffered.indexOf('\n');
    if (end < 0) return;
    socket.off('data', onData);
    let request;
    try {
      request = JSON.parse(buffered.slice(0, end));
    } catch {
      return answer(socket, { error: 'not a JSON line' });
    }
    const args = request.arguments;
    if (request.token !== token) return answer(socket, { error: 'wrong token' });
    if (!isAllowed(request.program)) return answer(socket, { error: `${request.program} is not allowed` });
    if (!Array.isArray(args) || !args.every((argument) => typeof argument === 'string')) {
      return answer(socket, { error: 'arguments must be a list of texts' });
    }
    if (request.mode === 'run') return run(socket, request.program, args);
    if (request.mode === 'start') return start(socket, request.program, args);
    return answer(socket, { error: `unknown mode ${request.mode}` });
  });
}

const server = net.createServer(serve);
server.listen(0, '127.0.0.1', () => {
  fs.writeFileSync(values['address-file'], `${server.address().port} ${token}\n`, { mode: 0o600 });
});
