// The page's `Notification`: a plain function that sends each notification
// through the shell instead of the web view's own notifications. Runs inside a
// function scope of its own; it adds no globals.
//
// `localPermission`: true where the shell grants notifications without asking
// anyone, so the start-up step need not ask the native side.
const localPermission = __TEMPLATE_local_permission__;
const invoke = window.__BRIDGE_INTERNALS__.invoke;
// Held before the page's scripts run, as everything the bridge calls later.
const resolved = Promise.resolve.bind(Promise);
const freeze = Object.freeze;
const defineProperty = Object.defineProperty;

let permission = 'default';

function isPermissionGranted() {
  if (localPermission) return resolved(permission === 'granted');
  return invoke('plugin:notification|is_permission_granted');
}

function Notification(title, options) {
  const record = options || {};
  record.title = title;
  freeze(record);
  invoke('plugin:notification|notify', { options: record }).catch(() => {});
}

Notification.requestPermission = async function requestPermission() {
  const answer = await invoke('plugin:notification|request_permission');
  permission = answer === 'prompt' || answer === 'prompt-with-rationale' ? 'default' : answer;
  return answer;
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
