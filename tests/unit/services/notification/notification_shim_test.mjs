// The notification shim script on its own, in a bare JavaScript engine: the
// states a page can observe only before its first script runs, and both forms
// of the start-up step. Run by ctest with Node.js: node notification_shim_test.mjs
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import vm from 'node:vm';

const source = readFileSync(new URL('../../../../services/notification/notification-shim.js', import.meta.url), 'utf8');

// Installs the shim in a fresh global whose bridge records every call and
// answers with `answers[cmd]` (a value, or an Error to reject with).
function install({ localPermission, answers = {} }) {
  const calls = [];
  const window = {
    __BRIDGE_INTERNALS__: {
      invoke(cmd, args) {
        calls.push({ cmd, args });
        const answer = answers[cmd];
        return answer instanceof Error ? Promise.reject(answer.message) : Promise.resolve(answer);
      },
    },
    Notification: 'the engine\'s own',
  };
  const context = vm.createContext({ window, Promise, Error, Object });
  const script = source.replace(/__TEMPLATE_local_permission__/g, String(localPermission));
  vm.runInContext(`(function () { ${script} })();`, context);
  return { window, calls, context };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

test('reads "default" at once and "denied" after the local start-up step, without a call', async () => {
  const { window, calls } = install({ localPermission: true });
  assert.equal(window.Notification.permission, 'default');
  await settle();
  assert.equal(window.Notification.permission, 'denied');
  assert.deepEqual(calls, []);
});

test('asks the native side at start-up without the local flag', async () => {
  for (const [answer, state] of [[true, 'granted'], [false, 'denied'], [null, 'default']]) {
    const { window, calls } = install({
      localPermission: false, answers: { 'plugin:notification|is_permission_granted': answer },
    });
    assert.equal(window.Notification.permission, 'default');
    await settle();
    assert.equal(window.Notification.permission, state, String(answer));
    assert.deepEqual(calls.map((c) => c.cmd), ['plugin:notification|is_permission_granted']);
  }
});

test('requestPermission stores prompts as "default" and resolves to the answer unchanged', async () => {
  const cases = [['granted', 'granted'], ['denied', 'denied'], ['prompt', 'default'],
    ['prompt-with-rationale', 'default']];
  for (const [answer, state] of cases) {
    const { window } = install({
      localPermission: true, answers: { 'plugin:notification|request_permission': answer },
    });
    await settle();
    assert.equal(await window.Notification.requestPermission(), answer);
    assert.equal(window.Notification.permission, state);
  }
});

test('a refused requestPermission rejects and keeps the stored permission', async () => {
  const refusal = 'Command plugin:notification|request_permission not allowed by ACL';
  const { window } = install({
    localPermission: true, answers: { 'plugin:notification|request_permission': new Error(refusal) },
  });
  await settle();
  await assert.rejects(window.Notification.requestPermission(), (e) => e === refusal);
  assert.equal(window.Notification.permission, 'denied');
});

test('permission is enumerable and cannot be assigned', async () => {
  const { window } = install({ localPermission: true });
  assert.ok(Object.keys(window.Notification).includes('permission'));
  assert.throws(() => { window.Notification.permission = 'granted'; }, { message: 'Readonly property' });
  assert.equal(window.Notification.permission, 'default');
});

test('a notification copies the title into the caller\'s options, freezes them and sends them', async () => {
  const { window, calls } = install({
    localPermission: true, answers: { 'plugin:notification|notify': new Error('refused') },
  });
  const opts = { title: 'old', body: 'b' };
  const made = new window.Notification('Hi', opts);
  window.Notification('Bare');
  assert.equal(opts.title, 'Hi');
  assert.ok(Object.isFrozen(opts));
  assert.equal(calls[0].cmd, 'plugin:notification|notify');
  assert.equal(calls[0].args.options, opts);
  assert.equal(JSON.stringify(calls[1].args), '{"options":{"title":"Bare"}}');
  assert.ok(Object.isFrozen(calls[1].args.options));
  assert.equal(made.close, undefined);
  await settle();  // the refused sends go unreported
});
