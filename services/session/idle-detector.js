// The Idle Detection API through the shell: `IdleDetector` hears whether the
// user is at the computer (the session's idle time against the page's
// threshold) and whether the screen is locked, once the user has allowed the
// page's origin through the shell's permission prompt.
(function () {
  const internals = window.__BRIDGE_INTERNALS__;
  const invoke = internals.invoke;
  const transformCallback = internals.transformCallback;
  const unregisterCallback = internals.unregisterCallback;
  // Held before the page's scripts run, as everything the bridge calls later.
  const uncurry = (fn) => Function.prototype.call.bind(fn);
  const then = uncurry(Promise.prototype.then);
  const rejected = Promise.reject.bind(Promise);
  const defineProperty = Object.defineProperty;
  const createObject = Object.create;
  const setPrototypeOf = Object.setPrototypeOf;
  const apply = Reflect.apply;
  const EventTarget_ = EventTarget;
  const Event_ = Event;
  const dispatchEvent = uncurry(EventTarget.prototype.dispatchEvent);
  const addEventListener = uncurry(EventTarget.prototype.addEventListener);
  const abortedOf = uncurry(Object.getOwnPropertyDescriptor(AbortSignal.prototype, 'aborted').get);
  const DOMException_ = DOMException;
  const TypeError_ = TypeError;
  const Number_ = Number;
  const floor = Math.floor;
  const WeakMap_ = WeakMap;
  const weakGet = uncurry(WeakMap.prototype.get);
  const weakSet = uncurry(WeakMap.prototype.set);
  const kLeastThreshold = 60000;

  const states = new WeakMap_();
  const prototype = createObject(EventTarget.prototype);
  let lastHandle = 0;

  function IdleDetector() {
    const detector = setPrototypeOf(new EventTarget_(), new.target ? new.target.prototype : prototype);
    weakSet(states, detector, { user: null, screen: null, handle: 0, events: 0 });
    defineProperty(detector, 'onchange', { value: null, writable: true, enumerable: true });
    return detector;
  }

  const state = (detector) => {
    const s = weakGet(states, detector);
    if (!s) throw new TypeError_('Illegal invocation');
    return s;
  };
  for (const [name, key] of [['userState', 'user'], ['screenState', 'screen']]) {
    defineProperty(prototype, name, { get() { return state(this)[key]; }, enumerable: true, configurable: true });
  }

  function stop(s) {
    if (!s.handle) return;
    then(invoke('plugin:session|unwatch_idle', { handle: s.handle }), undefined, () => {});
    unregisterCallback(s.events);
    s.handle = 0;
    s.user = null;
    s.screen = null;
  }

  defineProperty(prototype, 'start', {
    value: function start(options = {}) {
      const s = state(this);
      const detector = this;
      const threshold = options.threshold === undefined ? kLeastThreshold : Number_(options.threshold);
      const signal = options.signal;
      if (!(threshold >= kLeastThreshold && threshold <= Number_.MAX_SAFE_INTEGER)) {
        return rejected(new TypeError_('Minimum threshold is 1 minute.'));
      }
      if (signal && abortedOf(signal)) return rejected(new DOMException_('Aborted', 'AbortError'));
      if (s.handle) return rejected(new DOMException_('Idle detector is already started.', 'InvalidStateError'));
      const handle = ++lastHandle;
      s.handle = handle;
      s.events = transformCallback((m) => {
        const next = m && m.message;
        if (!next || s.handle !== handle) return;
        // The first state comes with the start itself, not as a change.
        const changed = s.user !== null && (next.user !== s.user || next.screen !== s.screen);
        s.user = next.user;
        s.screen = next.screen;
        if (!changed) return;
        const event = new Event_('change');
        dispatchEvent(detector, event);
        const handler = detector.onchange;
        if (typeof handler === 'function') apply(handler, detector, [event]);
      });
      if (signal) addEventListener(signal, 'abort', () => { if (s.handle === handle) stop(s); });
      return then(invoke('plugin:session|watch_idle', {
        handle, threshold: floor(threshold), events: '__CHANNEL__:' + s.events,
      }), () => undefined, (e) => {
        if (s.handle === handle) {
          unregisterCallback(s.events);
          s.handle = 0;
        }
        throw e === 'unavailable'
          ? new DOMException_('The desktop session tells neither the idle time nor the lock.', 'NotSupportedError')
          : new DOMException_('Idle detection permission denied', 'NotAllowedError');
      });
    },
    writable: true,
    configurable: true,
  });

  defineProperty(prototype, 'constructor', { value: IdleDetector, writable: true, configurable: true });
  defineProperty(IdleDetector, 'prototype', { value: prototype, writable: false });
  defineProperty(IdleDetector, 'requestPermission', {
    value: function requestPermission() {
      return then(invoke('plugin:session|request_idle_permission'), (answer) => answer, () => 'denied');
    },
    writable: true,
    configurable: true,
  });
  defineProperty(window, 'IdleDetector', { value: IdleDetector, writable: true, configurable: true });
})();
