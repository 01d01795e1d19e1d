// The login window's page script in a stand-in window:
//   node login_script_cases.js SCRIPT SERVICE_ORIGIN CALLBACK_HOST
// Prints "all cases passed" and exits 0, or names the failed checks.
'use strict';
const fs = require('fs');
const vm = require('vm');
const assert = require('assert');

const [script, serviceOrigin, callbackHost] = [fs.readFileSync(process.argv[2], 'utf8'),
  process.argv[3], process.argv[4]];

// A fresh page of `origin`: its timers wait for run(), its console errors are kept.
function page(origin, before) {
  const timers = [];
  const errors = [];
  const window = { location: { origin, href: origin + '/apiv2/clientlogin' } };
  if (before) before(window);
  const context = vm.createContext({
    window,
    setTimeout: (fn, ms) => timers.push({ fn, ms }),
    console: { error: (...parts) => errors.push(parts.map(String).join(' ')) },
  });
  vm.runInContext(script, context);
  return {
    window, timers, errors,
    runTimers() { timers.splice(0).forEach((t) => t.fn()); },
  };
}

// A call with callbacks; returns what they received.
function call(p, request) {
  const seen = { success: [], failure: [] };
  const result = p.window.cefQuery({
    request,
    onSuccess: (v) => seen.success.push(v),
    onFailure: (code, message) => seen.failure.push([code, message]),
  });
  assert.strictEqual(result, undefined);
  return seen;
}

function forwarded(message, data, extra) {
  const inner = JSON.stringify(Object.assign({ message, data }, extra || {}));
  return 'sendForwardWindowMessage:' + JSON.stringify({ forward_data: inner, window: 'main' });
}

const callback = (token, expiry) =>
  'https://' + callbackHost + '/login-callback?user_token=' + token + '&expire_time=' + expiry;

const cases = {
  'sign-in navigates to the callback after 100 ms'() {
    const p = page(serviceOrigin);
    const seen = call(p, forwarded('Channel_User_SignIn_Success',
      { user_token: 'a+b&c=d/你', expire_time: 1767225600 }));
    assert.deepStrictEqual(seen, { success: [''], failure: [] });
    assert.strictEqual(p.timers.length, 1);
    assert.strictEqual(p.timers[0].ms, 100);
    assert.strictEqual(p.window.location.href, serviceOrigin + '/apiv2/clientlogin',
      'left before the timer fired');
    p.runTimers();
    assert.strictEqual(p.window.location.href,
      callback('a%2Bb%26c%3Dd%2F%E4%BD%A0', '1767225600'));
  },
  'a sign-in given as a bare text works without callbacks'() {
    const p = page(serviceOrigin);
    assert.strictEqual(p.window.cefQuery(forwarded('Channel_User_SignIn_Success',
      { user_token: 't', expire_time: 5 })), undefined);
    p.runTimers();
    assert.strictEqual(p.window.location.href, callback('t', '5'));
  },
  'missing token and expiry become empty and 0'() {
    const p = page(serviceOrigin);
    call(p, forwarded('Channel_User_SignIn_Success', { other: 1 }));
    p.runTimers();
    assert.strictEqual(p.window.location.href, callback('', '0'));
  },
  'an expiry given as text cannot add query members'() {
    const p = page(serviceOrigin);
    call(p, forwarded('Channel_User_SignIn_Success', { user_token: 't', expire_time: '1&user_token=x' }));
    p.runTimers();
    assert.strictEqual(p.window.location.href, callback('t', '1%26user_token%3Dx'));
  },
  'other requests succeed at once and go nowhere'() {
    for (const request of [
      'reportStatistics:{"event":"qr_shown"}',
      'sendForwardWindowMessage:{"window":"main"}',
      forwarded('Channel_User_Other', { user_token: 't' }),
      forwarded('Channel_User_SignIn_Success', null),
      '',
      undefined,
    ]) {
      const p = page(serviceOrigin);
      const seen = call(p, request);
      assert.deepStrictEqual(seen, { success: [''], failure: [] }, String(request));
      assert.strictEqual(p.timers.length, 0, String(request));
    }
    const p = page(serviceOrigin);
    assert.strictEqual(p.window.cefQuery(), undefined);
    assert.strictEqual(p.window.cefQuery(null), undefined);
    assert.strictEqual(p.timers.length, 0);
  },
  'malformed JSON calls onFailure(0, message) and logs'() {
    for (const request of [
      'sendForwardWindowMessage:{not json',
      'sendForwardWindowMessage:' + JSON.stringify({ forward_data: '{"message":' }),
    ]) {
      const p = page(serviceOrigin);
      const seen = call(p, request);
      assert.strictEqual(seen.success.length, 0);
      assert.strictEqual(seen.failure.length, 1);
      assert.strictEqual(seen.failure[0][0], 0);
      assert.match(seen.failure[0][1], /JSON/);
      assert.strictEqual(p.timers.length, 0);
      assert.strictEqual(p.errors.length, 1);
      assert.ok(p.errors[0].startsWith('cefQuery polyfill error:'), p.errors[0]);
    }
  },
  'an earlier definition is replaced'() {
    const p = page(serviceOrigin, (w) => { w.cefQuery = () => 'old'; });
    assert.deepStrictEqual(call(p, 'x'), { success: [''], failure: [] });
  },
  'pages of other origins get no cefQuery'() {
    for (const origin of ['https://evil.test', serviceOrigin + ':8443', 'null',
      serviceOrigin.replace('https:', 'http:')]) {
      const p = page(origin);
      assert.strictEqual(p.window.cefQuery, undefined, origin);
    }
  },
};

let failed = 0;
for (const [name, run] of Object.entries(cases)) {
  try {
    run();
  } catch (e) {
    failed++;
    console.log('FAIL ' + name + ': ' + (e && e.stack || e));
  }
}
if (failed) process.exit(1);
console.log('all cases passed');
