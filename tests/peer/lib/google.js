'use strict';

// Google's side of the remote version document: the OAuth 2.0 token endpoint of a service
// account (JWT bearer grant) and the Firebase Remote Config template of one project.
//
// The token endpoint checks the assertion as Google would: RS256 signature against the public
// half of the test's key, issuer, scope, audience (this endpoint's own URL), and a lifetime
// of at most one hour. Remote Config answers only to a bearer token this peer issued.
//
// Control:
//   POST /__peer/google  { publicKey, clientEmail, scope, expiresIn?, projectNumber? }
//   POST /__peer/google/template  { template }   the template Remote Config serves
//   GET  /__peer/google  { assertions: [{ header, claims }], issuedTokens: [...] }
// Status overrides (403, say) go through /__peer/script like any other route.

const crypto = require('node:crypto');
const { jsonAnswer } = require('./http');
const { ControlError, parseJsonObject, checkFields } = require('./control');

const TOKEN_PATH = '/token';
const GRANT_TYPE = 'urn:ietf:params:oauth:grant-type:jwt-bearer';
const MAX_LIFETIME_S = 3600;
const CLOCK_SKEW_S = 300;

const SETUP_FIELDS = {
  publicKey: 'string',
  clientEmail: 'string',
  scope: 'string',
  expiresIn: 'integer',
  projectNumber: 'string',
};

function remoteConfigPath(projectNumber) {
  return `/v1/projects/${projectNumber}/remoteConfig`;
}

function decodeSegment(segment, what) {
  try {
    return JSON.parse(Buffer.from(segment, 'base64url').toString('utf8'));
  } catch {
    throw new Error(`the assertion's ${what} is not base64url JSON`);
  }
}

function invalidGrant(description) {
  return jsonAnswer(400, { error: 'invalid_grant', error_description: description });
}

// Throws with the reason when the assertion would not pass at Google.
function checkAssertion(assertion, setup, audience) {
  const parts = String(assertion ?? '').split('.');
  if (parts.length !== 3) throw new Error('the assertion is not a JWT of three parts');
  const [headerPart, claimsPart, signaturePart] = parts;
  const header = decodeSegment(headerPart, 'header');
  const claims = decodeSegment(claimsPart, 'claims');
  if (header.alg !== 'RS256') throw new Error(`alg must be RS256, was ${header.alg}`);
  const signed = crypto.verify('sha256', Buffer.from(`${headerPart}.${claimsPart}`), setup.publicKey, Buffer.from(signaturePart, 'base64url'));
  if (!signed) throw new Error('the signature does not verify with the expected key');
  if (claims.iss !== setup.clientEmail) throw new Error(`iss must be ${setup.clientEmail}`);
  if (claims.scope !== setup.scope) throw new Error(`scope must be ${setup.scope}`);
  if (claims.aud !== audience) throw new Error(`aud must be ${audience}`);
  const now = Math.floor(Date.now() / 1000);
  if (!Number.isInteger(claims.iat) || !Number.isInteger(claims.exp)) throw new Error('iat and exp must be integers');
  if (Math.abs(claims.iat - now) > CLOCK_SKEW_S) throw new Error('iat is not now');
  if (claims.exp <= claims.iat || claims.exp - claims.iat > MAX_LIFETIME_S) throw new Error('exp must be after iat, by one hour at most');
  return { header, claims };
}

function register(peer) {
  let setup = null;
  let template = null;
  let assertions = [];
  let issuedTokens = [];

  function serveToken(ctx) {
    if (!setup) return invalidGrant('the test set no expected key');
    const form = new URLSearchParams(ctx.body);
    if (!String(ctx.headers['content-type'] ?? '').startsWith('application/x-www-form-urlencoded')) {
      return invalidGrant('the body must be form-encoded');
    }
    if (form.get('grant_type') !== GRANT_TYPE) return invalidGrant(`grant_type must be ${GRANT_TYPE}`);
    let checked;
    try {
      checked = checkAssertion(form.get('assertion'), setup, `http://${ctx.headers.host}${TOKEN_PATH}`);
    } catch (err) {
      return invalidGrant(err.message);
    }
    assertions.push(checked);
    const token = `peer-token-${issuedTokens.length + 1}-${crypto.randomBytes(6).toString('hex')}`;
    issuedTokens.push(token);
    return jsonAnswer(200, { access_token: token, expires_in: setup.expiresIn ?? 3599, token_type: 'Bearer' });
  }

  function serveTemplate(ctx) {
    const authorization = ctx.headers.authorization ?? '';
    const token = authorization.startsWith('Bearer ') ? authorization.slice(7) : null;
    if (!token || !issuedTokens.includes(token)) {
      return jsonAnswer(401, { error: { code: 401, message: 'Request had invalid authentication credentials.', status: 'UNAUTHENTICATED' } });
    }
    if (template === null) return jsonAnswer(404, { error: { code: 404, message: 'no template', status: 'NOT_FOUND' } });
    return jsonAnswer(200, template);
  }

  function configure(ctx) {
    const body = checkFields(parseJsonObject(ctx.body), SETUP_FIELDS);
    for (const name of ['publicKey', 'clientEmail', 'scope']) {
      if (!body[name]) throw new ControlError(`field "${name}" is required`);
    }
    try {
      crypto.createPublicKey(body.publicKey);
    } catch (err) {
      throw new ControlError(`field "publicKey" is not a public key: ${err.message}`);
    }
    setup = body;
    if (body.projectNumber) peer.route('GET', remoteConfigPath(body.projectNumber), serveTemplate);
    return jsonAnswer(200, { ok: true, tokenPath: TOKEN_PATH });
  }

  peer.route('POST', TOKEN_PATH, serveToken);
  peer.control.addEndpoint('POST', '/__peer/google', configure);
  peer.control.addEndpoint('POST', '/__peer/google/template', (ctx) => {
    const body = parseJsonObject(ctx.body);
    if (!('template' in body)) throw new ControlError('field "template" is required');
    template = body.template;
    return jsonAnswer(200, { ok: true });
  });
  peer.control.addEndpoint('GET', '/__peer/google', () => jsonAnswer(200, { assertions, issuedTokens }));
  peer.control.onReset(() => {
    setup = null;
    template = null;
    assertions = [];
    issuedTokens = [];
  });
}

module.exports = { register };
