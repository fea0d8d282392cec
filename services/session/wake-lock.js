// The Screen Wake Lock API through the shell: `navigator.wakeLock.request
// ('screen')` keeps the screen on while the document holds the lock and is
// visible. The lock is let go on `release()`, when the document is hidden or
// left, and by the shell when the document or the program ends.
(function () {
  const internals = window.__BRIDGE_INTERNALS__;
  const invoke = internals.invoke;
  // Held before the page's scripts run, as everything the bridge calls later.
  const uncurry = (fn) => Function.prototype.call.bind(fn);
  const then = uncurry(Promise.prototype.then);
  const resolved = Promise.resolve.bind(Promise);
  const rejected = Promise.reject.bind(Promise);
  const defineProperty = Object.defineProperty;
  const createObject = Object.create;
  const setPrototypeOf = Object.setPrototypeOf;
  const apply = Reflect.apply;
  const EventTarget_ = EventTarget;
  const Event_ = Event;
  const dispatchEvent = uncurry(EventTarget.prototype.dispatchEvent);
  const addEventListener = uncurry(EventTarget.prototype.addEventListener);
  const DOMException_ = DOMException;
  const TypeError_ = TypeError;
  const Set_ = Set;
  const setAdd = uncurry(Set.prototype.add);
  const setDelete = uncurry(Set.prototype.delete);
  const setValues = uncurry(Set.prototype.values);
  const arrayFrom = Array.from;
  const visibility = uncurry(Object.getOwnPropertyDescriptor(Document.prototype, 'visibilityState').get);
  const doc = document;

  if (typeof WakeLock !== 'function') return;
  const Sentinel = typeof WakeLockSentinel === 'function' ? WakeLockSentinel.prototype : EventTarget.prototype;
  const prototype = createObject(Sentinel);
  const held = new Set_();
  let lastHandle = 0;

  const hidden = () => visibility(doc) !== 'visible';
  const notAllowed = (text) => new DOMException_(text, 'NotAllowedError');

  function letGo(sentinel) {
    if (!setDelete(held, sentinel)) return;
    defineProperty(sentinel, 'released', { value: true, enumerable: true });
    then(invoke('plugin:session|release_idle_inhibit', { handle: sentinel.__handle }), undefined, () => {});
    const event = new Event_('release');
    dispatchEvent(sentinel, event);
    const handler = sentinel.onrelease;
    if (typeof handler === 'function') apply(handler, sentinel, [event]);
  }

  defineProperty(prototype, 'release', {
    value: function release() {
      letGo(this);
      return resolved(undefined);
    },
    writable: true,
    configurable: true,
  });

  function request(type = 'screen') {
    if (type !== 'screen') {
      return rejected(new TypeError_(`Failed to execute 'request' on 'WakeLock': '${type}' is not a wake lock type.`));
    }
    if (hidden()) return rejected(notAllowed('The requesting page is not visible.'));
    const handle = ++lastHandle;
    return then(invoke('plugin:session|inhibit_idle', { handle }), () => {
      const sentinel = setPrototypeOf(new EventTarget_(), prototype);
      defineProperty(sentinel, '__handle', { value: handle });
      defineProperty(sentinel, 'type', { value: 'screen', enumerable: true });
      defineProperty(sentinel, 'released', { value: false, enumerable: true, configurable: true });
      defineProperty(sentinel, 'onrelease', { value: null, writable: true, enumerable: true });
      setAdd(held, sentinel);
      // Hidden while the shell was asked: the lock goes at once.
      if (hidden()) {
        letGo(sentinel);
        throw notAllowed('The requesting page is not visible.');
      }
      return sentinel;
    }, () => {
      throw notAllowed('The desktop session cannot keep the screen on.');
    });
  }

  defineProperty(WakeLock.prototype, 'request', { value: request, writable: true, configurable: true, enumerable: true });

  // A hidden or left document keeps no lock, as the standard says.
  const releaseAll = () => {
    for (const sentinel of arrayFrom(setValues(held))) letGo(sentinel);
  };
  addEventListener(doc, 'visibilitychange', () => {
    if (hidden()) releaseAll();
  }, true);
  addEventListener(window, 'pagehide', releaseAll, true);
})();
