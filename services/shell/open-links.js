// Links that ask for a new window (target "_blank") to a web, mail or telephone
// address go to the shell's `open` command instead, so the user's own programs
// handle them; the page itself stays where it is. Every other click is left to
// the web view. Runs in a function scope of its own and defines no globals.
var prefixes = ['http://', 'https://', 'mailto:', 'tel:'];

function innermostAnchor(element) {
  while (element != null) {
    if (typeof element.matches === 'function' && element.matches('a')) {
      return element;
    }
    element = element.parentElement;
  }
  return null;
}

function diverted(anchor) {
  var href = anchor.href;
  if (typeof href !== 'string' || href === '' || anchor.target !== '_blank') {
    return false;
  }
  for (var i = 0; i < prefixes.length; i++) {
    if (href.startsWith(prefixes[i])) {
      return true;
    }
  }
  return false;
}

function onClick(event) {
  var anchor = innermostAnchor(event.target);
  if (anchor == null || !diverted(anchor)) {
    return;
  }
  event.preventDefault();
  // The answer is not awaited: a refused or failed call simply opens nothing.
  window.__BRIDGE_INTERNALS__.invoke('plugin:shell|open', { path: anchor.href }).then(
    function () {},
    function () {}
  );
}

function setUp() {
  if (document.body) {
    document.body.addEventListener('click', onClick);
  }
}

if (document.readyState === 'complete' || document.readyState === 'interactive') {
  setUp();
} else {
  document.addEventListener('DOMContentLoaded', setUp, true);
}
