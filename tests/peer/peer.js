#!/usr/bin/env node
'use strict';

// Fake backend for the desktop program's tests, and for trying the program by hand (--demo).
// The only stdout output is the "PORT=<port>" line, which the tests read to find the peer.

const { parseArgs } = require('node:util');
const fs = require('node:fs');
const readline = require('node:readline');
const { createPeer } = require('./lib/server');
const { DEMO_ACCOUNT } = require('./lib/demo');
const { setUpDemoRemoteConfig } = require('./lib/demo_remote_config');

const USAGE = 'usage: node peer.js [--port N] [--realtime-port N] [--exit-with-stdin] [--exit-with-parent] [--port-file PATH] [--proxy]\n'
  + '       [--demo [--credentials-out FILE --project-number N] [--required-version V]]';

function parsePort(name, text) {
  const port = Number(text);
  if (!/^\d+$/.test(text) || port > 65535) throw new Error(`bad --${name} value "${text}"`);
  return port;
}

function parseOptions(argv) {
  const { values } = parseArgs({
    args: argv,
    options: {
      port: { type: 'string', default: '0' },
      'realtime-port': { type: 'string', default: '0' },
      demo: { type: 'boolean', default: false },
      proxy: { type: 'boolean', default: false },
      'exit-with-stdin': { type: 'boolean', default: false },
      'exit-with-parent': { type: 'boolean', default: false },
      'port-file': { type: 'string' },
      'credentials-out': { type: 'string' },
      'project-number': { type: 'string', default: '100000000001' },
      'required-version': { type: 'string', default: '0.0.1' },
    },
  });
  if (values['credentials-out'] && !values.demo) throw new Error('--credentials-out needs --demo');
  if (!/^\d+$/.test(values['project-number'])) throw new Error(`bad --project-number value "${values['project-number']}"`);
  return {
    port: parsePort('port', values.port),
    realtimePort: parsePort('realtime-port', values['realtime-port']),
    demo: values.demo,
    proxy: values.proxy,
    exitWithStdin: values['exit-with-stdin'],
    exitWithParent: values['exit-with-parent'],
    portFile: values['port-file'],
    credentialsOut: values['credentials-out'],
    projectNumber: values['project-number'],
    requiredVersion: values['required-version'],
  };
}

// When the test process dies, its end of our stdin closes; that must not leave us running.
function exitWhenStdinEnds() {
  for (const event of ['end', 'close', 'error']) process.stdin.on(event, () => process.exit(0));
  process.stdin.resume();
}

// A test under Wine cannot hand us a stdin of its own; we go when it does, and the system
// gives us another parent.
function exitWhenParentEnds() {
  const parent = process.ppid;
  setInterval(() => {
    if (process.ppid !== parent) process.exit(0);
  }, 500).unref();
}

// In the demo, Enter pushes a notification at once instead of waiting for the next tick.
function pushNotificationOnEachLine(realtime) {
  console.error('peer: press Enter to push a notification to every joined client');
  readline.createInterface({ input: process.stdin }).on('line', () => {
    const clients = realtime.pushDemoNotification();
    console.error(clients ? `peer: notification pushed to ${clients} client(s)` : 'peer: no client has joined yet');
  });
}

async function main() {
  let options;
  try {
    options = parseOptions(process.argv.slice(2));
  } catch (err) {
    console.error(`peer: ${err.message}\n${USAGE}`);
    process.exit(2);
  }
  for (const signal of ['SIGTERM', 'SIGINT']) process.on(signal, () => process.exit(0));
  if (options.exitWithStdin) exitWhenStdinEnds();
  if (options.exitWithParent) exitWhenParentEnds();

  const peer = createPeer({ demo: options.demo, realtimePort: options.realtimePort, proxy: options.proxy });
  const port = await peer.listen(options.port);
  if (options.credentialsOut) {
    await setUpDemoRemoteConfig({ baseUrl: `http://127.0.0.1:${port}/`, credentialsFile: options.credentialsOut,
      projectNumber: options.projectNumber, requiredVersion: options.requiredVersion });
  }
  process.stdout.write(`PORT=${port}\n`);
  if (options.portFile) {
    // Whole or not at all: the reader polls for the file.
    fs.writeFileSync(`${options.portFile}.part`, `PORT=${port}\n`);
    fs.renameSync(`${options.portFile}.part`, options.portFile);
  }
  if (options.demo) {
    const { username, password, id } = DEMO_ACCOUNT;
    console.error(`peer: demo mode on http://127.0.0.1:${port}/ — log in as "${username}" / "${password}" (user id ${id})`);
    console.error(`peer: real-time server on http://127.0.0.1:${peer.realtime.port}/socket.io`);
    if (options.credentialsOut) console.error(`peer: remote version document requires version ${options.requiredVersion}`);
    pushNotificationOnEachLine(peer.realtime);
  }
}

main().catch((err) => {
  console.error(`peer: ${err.message}`);
  process.exit(1);
});
