// The Badging API: `navigator.setAppBadge()` and `navigator.clearAppBadge()`
// show the program's unread count (or a mark) on the desktop's dock, through
// the window family's badge commands. A page that may not set the badge (a
// frame of another origin) is refused as a browser refuses it.
const invoke = window.__BRIDGE_INTERNALS__.invoke;
// Held before the page's scripts run, as everything the bridge calls later.
const then = Function.prototype.call.bind(Promise.prototype.then);
const rejected = Promise.reject.bind(Promise);
const defineProperty = Object.defineProperty;
const Number_ = Number;
const trunc = Math.trunc;
const TypeError_ = TypeError;
const DOMException_ = DOMException;
const kMaxCount = 9007199254740991;

function send(command, args) {
  return then(invoke(command, args), () => undefined, () => {
    throw new DOMException_('The app badge is not available to this document.', 'NotAllowedError');
  });
}

// No number: a mark without a count. 0 clears, as the standard says.
function setAppBadge(contents) {
  if (contents === undefined) return send('plugin:window|set_badge_label', { value: '\u2022' });
  const n = Number_(contents);
  if (!(n >= 0 && n <= kMaxCount)) {
    return rejected(new TypeError_('setAppBadge: the count must be a number from 0 to 2^53 - 1.'));
  }
  return send('plugin:window|set_badge_count', { value: trunc(n) });
}

function clearAppBadge() {
  return send('plugin:window|set_badge_count', {});
}

if (typeof Navigator === 'function') {
  for (const [name, value] of [['setAppBadge', setAppBadge], ['clearAppBadge', clearAppBadge]]) {
    defineProperty(Navigator.prototype, name, { value, writable: true, configurable: true, enumerable: true });
  }
}
