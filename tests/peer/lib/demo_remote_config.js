'use strict';

// The demo's own service account and remote version document: a key made at start, never
// written anywhere but the credentials file the demo asked for (owner-only), and the peer's
// Google side set up to accept it and serve the document.

const crypto = require('node:crypto');
const fs = require('node:fs/promises');

const CLIENT_EMAIL = 'demo-agent@tovanel-demo.iam.gserviceaccount.com';
const SCOPE = 'https://www.googleapis.com/auth/firebase.remoteconfig';

function versionTemplate(baseUrl, requiredVersion) {
  const member = { requiredVersion, downloadPath: `${baseUrl}downloads/tovanel_agent_desktop_setup.exe` };
  return {
    parameters: {
      realtorDesktopAppVersions: {
        defaultValue: { value: JSON.stringify({ prod: member, dev: member }) },
        valueType: 'JSON',
      },
    },
    version: { versionNumber: '1' },
  };
}

async function postControl(baseUrl, path, body) {
  const answer = await fetch(`${baseUrl}__peer/${path}`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify(body),
  });
  if (!answer.ok) throw new Error(`demo set-up of /__peer/${path} failed: ${await answer.text()}`);
}

// Writes the credentials file and sets the peer up through its own control endpoints.
async function setUpDemoRemoteConfig({ baseUrl, credentialsFile, projectNumber, requiredVersion }) {
  const { publicKey, privateKey } = crypto.generateKeyPairSync('rsa', { modulusLength: 2048 });
  const credentials = {
    type: 'service_account',
    project_id: 'tovanel-demo',
    private_key_id: crypto.randomBytes(20).toString('hex'),
    private_key: privateKey.export({ type: 'pkcs8', format: 'pem' }),
    client_email: CLIENT_EMAIL,
    client_id: '100000000000000000001',
    token_uri: `${baseUrl}token`,
  };
  await fs.writeFile(credentialsFile, JSON.stringify(credentials, null, 2), { mode: 0o600 });
  await postControl(baseUrl, 'google', {
    publicKey: publicKey.export({ type: 'spki', format: 'pem' }),
    clientEmail: CLIENT_EMAIL,
    scope: SCOPE,
    projectNumber,
  });
  await postControl(baseUrl, 'google/template', { template: versionTemplate(baseUrl, requiredVersion) });
}

module.exports = { setUpDemoRemoteConfig };
