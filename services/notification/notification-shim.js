// The page's `Notification`: sends each notification through the shell instead
// of the web view's own notifications, and gives the page the standard object
// back: its `show`, `click`, `close` and `error` events and `close()`. Runs
// inside a function scope of its own; it adds no globals.
//
// `localPermission`: true where the shell grants notifications without asking
// anyone, so the start-up step need not ask the native side.
const localPermission = __TEMPLATE_local_permission__;
const internals = window.__BRIDGE_INTERNALS__;
const invoke = internals.invoke;
const transformCallback = internals.transformCallback;
const unregisterCallback = internals.unregisterCallback;
// Held before the page's scripts run, as everything the bridge calls later.
const uncurry = (fn) => Function.prototype.call.bind(fn);
const then = uncurry(Promise.prototype.then);
const resolved = Promise.resolve.bind(Promise);
const freeze = Object.freeze;
const defineProperty = Object.defineProperty;
const createObject = Object.create;
const setPrototypeOf = Object.setPrototypeOf;
const apply = Reflect.apply;
const EventTarget_ = EventTarget;
const Event_ = Event;
const dispatchEvent = uncurry(EventTarget.prototype.dispatchEvent);
const WeakMap_ = WeakMap;
const setTimeout_ = setTimeout;
const weakGet = uncurry(WeakMap.prototype.get);
const weakSet = uncurry(WeakMap.prototype.set);

let permission = 'default';
let lastHandle = 0;

function isPermissionGranted() {
  if (localPermission) return resolved(permission === 'granted');
  return invoke('plugin:notification|is_permission_granted');
}

// Each notification object's state, out of the page's reach.
const states = new WeakMap_();
const prototype = createObject(EventTarget.prototype);

// The event, then the handler property, as a browser runs them. A handler that
// throws is reported and stops nothing else.
function fire(notice, type) {
  const state = weakGet(states, notice);
  if (state.closed) return;
  if (type === 'close' || type === 'error') state.closed = true;
  const event = new Event_(type);
  dispatchEvent(notice, event);
  const handler = notice['on' + type];
  if (typeof handler === 'function') {
    try {
      apply(handler, notice, [event]);
    } catch (e) {
      setTimeout_(() => {
        throw e;
      });
    }
  }
}

defineProperty(prototype, 'close', {
  value: function close() {
    const state = weakGet(states, this);
    if (!state || state.closed) return;
    then(invoke('plugin:notification|cancel', { notifications: [state.handle] }), undefined, () => {});
    fire(this, 'close');
  },
  writable: true,
  configurable: true,
});

function Notification(title, options) {
  const record = options || {};
  record.title = title;
  freeze(record);
  // A real event target, so the page's listeners work as on any other.
  const notice = setPrototypeOf(new EventTarget_(), prototype);
  const state = { handle: ++lastHandle, events: 0, closed: false };
  weakSet(states, notice, state);
  const fields = {
    title: '' + title,
    body: record.body === undefined ? '' : '' + record.body,
    tag: record.tag === undefined ? '' : '' + record.tag,
    icon: record.icon === undefined ? '' : '' + record.icon,
    data: record.data === undefined ? null : record.data,
    silent: record.silent === undefined ? null : !!record.silent,
    requireInteraction: !!record.requireInteraction,
  };
  for (const name in fields) {
    defineProperty(notice, name, { value: fields[name], enumerable: true });
  }
  for (const type of ['onshow', 'onclick', 'onclose', 'onerror']) {
    defineProperty(notice, type, { value: null, writable: true, enumerable: true });
  }
  // The shell's channel: "click" and "close" while the notice is shown, then
  // its end.
  state.events = transformCallback((m) => {
    if (m && m.end) return unregisterCallback(state.events);
    const type = m && m.message;
    if (type === 'click' || type === 'close') fire(notice, type);
  });
  const sent = invoke('plugin:notification|notify', {
    options: record,
    handle: state.handle,
    events: '__CHANNEL__:' + state.events,
  });
  // A page the shell does not let notify gets what a browser gives a denied
  // origin: an `error` event.
  then(sent, () => fire(notice, 'show'), () => {
    unregisterCallback(state.events);
    fire(notice, 'error');
  });
  return notice;
}

defineProperty(prototype, 'constructor', { value: Notification, writable: true, configurable: true });
defineProperty(Notification, 'prototype', { value: prototype, writable: false });

// Resolves to the answer (and calls the old-style callback with it). A page
// that may not notify hears "denied", as from a browser for a denied origin.
Notification.requestPermission = function requestPermission(callback) {
  const settled = then(invoke('plugin:notification|request_permission'), (answer) => {
    permission = answer === 'prompt' || answer === 'prompt-with-rationale' ? 'default' : answer;
    return answer;
  }, () => {
    permission = 'denied';
    return 'denied';
  });
  if (typeof callback === 'function') then(settled, (answer) => callback(answer));
  return settled;
};

defineProperty(Notification, 'permission', {
  enumerable: true,
  get: () => permission,
  set: () => {
    throw new Error('Readonly property');
  },
});

window.Notification = Notification;

// Start-up: pages read "default" until the answer has come.
isPermissionGranted().then((granted) => {
  permission = granted === null || granted === undefined ? 'default' : granted ? 'granted' : 'denied';
}, () => {});
