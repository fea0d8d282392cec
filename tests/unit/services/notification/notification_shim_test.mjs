// The notification shim script on its own, in a bare JavaScript engine: the
// states a page can observe only before its first script runs, and both forms
// of the start-up step. Run by ctest with Node.js: node notification_shim_test.mjs
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import vm from 'node:vm';

const source = readFileSync(new URL('../../../../services/notification/notification-shim.js', import.meta.url), 'utf8');

// An event target as a browser's behaves for the shim (Node's own checks its
// objects by their constructor, which a browser does not).
class PlainEventTarget {
  #listeners = [];
  addEventListener(type, fn) { this.#listeners.push([type, fn]); }
  dispatchEvent(event) {
    for (const [type, fn] of this.#listeners) if (type === event.type) fn.call(this, event);
    return true;
  }
}

// Installs the shim in a fresh global whose bridge records every call and
// answers with `answers[cmd]` (a value, or an Error to reject with); the
// callbacks the shim registers are in `callbacks`, by id.
function install({ localPermission, answers = {} }) {
  const calls = [];
  const callbacks = new Map();
  let nextId = 1;
  const window = {
    __BRIDGE_INTERNALS__: {
      invoke(cmd, args) {
        calls.push({ cmd, args });
        const answer = answers[cmd];
        return answer instanceof Error ? Promise.reject(answer.message) : Promise.resolve(answer);
      },
      transformCallback(fn) {
        callbacks.set(nextId, fn);
        return nextId++;
      },
      unregisterCallback(id) {
        callbacks.delete(id);
      },
    },
    Notification: 'the engine\'s own',
  };
  const context = vm.createContext({
    window, Promise, Error, Object, Function, Reflect, WeakMap, EventTarget: PlainEventTarget, Event, setTimeout,
  });
  const script = source.replace(/__TEMPLATE_local_permission__/g, String(localPermission));
  vm.runInContext(`(function () { ${script} })();`, context);
  return { window, calls, context, callbacks };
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

test('a page the shell refuses hears "denied", from the promise and the callback', async () => {
  const refusal = 'Command plugin:notification|request_permission not allowed by ACL';
  const { window } = install({
    localPermission: true, answers: { 'plugin:notification|request_permission': new Error(refusal) },
  });
  await settle();
  const heard = [];
  assert.equal(await window.Notification.requestPermission((answer) => heard.push(answer)), 'denied');
  assert.deepEqual(heard, ['denied']);
  assert.equal(window.Notification.permission, 'denied');
});

test('permission is enumerable and cannot be assigned', async () => {
  const { window } = install({ localPermission: true });
  assert.ok(Object.keys(window.Notification).includes('permission'));
  assert.throws(() => { window.Notification.permission = 'granted'; }, { message: 'Readonly property' });
  assert.equal(window.Notification.permission, 'default');
});

test('a notification copies the title into the caller\'s options, freezes them and sends them', async () => {
  const { window, calls } = install({ localPermission: true });
  const opts = { title: 'old', body: 'b', tag: 't' };
  const made = new window.Notification('Hi', opts);
  window.Notification('Bare');
  assert.equal(opts.title, 'Hi');
  assert.ok(Object.isFrozen(opts));
  assert.equal(calls[0].cmd, 'plugin:notification|notify');
  assert.equal(calls[0].args.options, opts);
  assert.equal(JSON.stringify(calls[1].args.options), '{"title":"Bare"}');
  assert.ok(Object.isFrozen(calls[1].args.options));
  assert.notEqual(calls[0].args.handle, calls[1].args.handle);
  assert.match(calls[0].args.events, /^__CHANNEL__:\d+$/);
  assert.deepEqual([made.title, made.body, made.tag, made.silent, made.requireInteraction], ['Hi', 'b', 't', null, false]);
  assert.ok(made instanceof window.Notification);
});

// The events a notification object heard, by listener and by handler property.
function record(made) {
  const heard = [];
  for (const type of ['show', 'click', 'close', 'error']) {
    made.addEventListener(type, (e) => heard.push(e.type));
    made['on' + type] = () => heard.push('on' + type);
  }
  return heard;
}

test('a notification the shell refuses fires error, as a browser does for a denied origin', async () => {
  const { window, callbacks } = install({
    localPermission: true, answers: { 'plugin:notification|notify': new Error('not allowed by ACL') },
  });
  const heard = record(new window.Notification('Hi'));
  await settle();
  assert.deepEqual(heard, ['error', 'onerror']);
  assert.equal(callbacks.size, 0);
});

test('the shell\'s channel fires show, click and close; close() withdraws the notice once', async () => {
  const { window, calls, callbacks } = install({ localPermission: true });
  const made = new window.Notification('Hi');
  const heard = record(made);
  await settle();
  const channel = callbacks.get(Number(calls[0].args.events.split(':')[1]));
  channel({ message: 'click', index: 0 });
  assert.deepEqual(heard, ['show', 'onshow', 'click', 'onclick']);
  made.close();
  made.close();
  channel({ message: 'close', index: 1 });
  assert.deepEqual(heard.slice(4), ['close', 'onclose']);
  assert.equal(JSON.stringify(calls.slice(1)),
    JSON.stringify([{ cmd: 'plugin:notification|cancel', args: { notifications: [calls[0].args.handle] } }]));
  channel({ end: true, index: 2 });
  assert.equal(callbacks.size, 0);
});
