// The page API: the pattern record, the dispatcher, the callback registry and
// `invoke`. Runs inside the core bundle's function scope.
const internals = window.__BRIDGE_INTERNALS__;
const define = (name, value) =>
  Object.defineProperty(internals, name, { value, writable: false, configurable: false });

function deepFreeze(object) {
  for (const name of Object.getOwnPropertyNames(object)) {
    const value = object[name];
    if (value && typeof value === 'object') deepFreeze(value);
  }
  return Object.freeze(object);
}

define('__BRIDGE_PATTERN__', deepFreeze(__TEMPLATE_pattern__));

define('ipc', function ipc(message) {
  const pattern = internals.__BRIDGE_PATTERN__.pattern;
  if (pattern === 'brownfield') {
    internals.postMessage(message);
  } else {
    console.error('the bridge pattern ' + JSON.stringify(pattern) + ' is not supported');
  }
});

const osName = __TEMPLATE_os_name__;
const protocol = __TEMPLATE_protocol__;

define('convertFileSrc', function convertFileSrc(filePath, protocolName = 'asset') {
  const path = encodeURIComponent(filePath);
  return osName === 'windows'
    ? `${protocol}://${protocolName}.localhost/${path}`
    : `${protocolName}://localhost/${path}`;
});

const callbacks = new Map();

// Callback ids come from the page's cryptographic random source, drawn 64 at a
// time: one draw per id cost a call more than the rest of its registration.
const idPool = new Uint32Array(64);
let idsLeft = 0;
function uid() {
  if (idsLeft === 0) {
    window.crypto.getRandomValues(idPool);
    idsLeft = idPool.length;
  }
  return idPool[--idsLeft];
}

function register(callback, once) {
  const id = uid();
  callbacks.set(id, (value) => {
    if (once) callbacks.delete(id);
    return callback && callback(value);
  });
  return id;
}

define('transformCallback', function transformCallback(callback, once = false) {
  return register(callback, once);
});

define('unregisterCallback', function unregisterCallback(id) {
  callbacks.delete(id);
});

function runCallback(id, value) {
  const callback = callbacks.get(id);
  if (callback) {
    callback(value);
  } else {
    console.warn(`[bridge] Couldn't find callback id ${id}. This might happen when the app is ` +
      'reloaded while a native operation is still running.');
  }
}
define('runCallback', runCallback);

// The native side's answers on this system: `[id, value]` as one JSON argument,
// a statement the engine runs without compiling it.
define('deliver', function deliver(answer) {
  runCallback(answer[0], answer[1]);
});

define('callbacks', callbacks);

define('invoke', function invoke(cmd, payload = {}, options) {
  return new Promise((resolve, reject) => {
    // Two once-callbacks that remove each other, one function each: fewer
    // objects per call means fewer pauses for the page's garbage collector.
    const callback = uid();
    const error = uid();
    callbacks.set(callback, (r) => {
      callbacks.delete(callback);
      resolve(r);
      callbacks.delete(error);
    });
    callbacks.set(error, (e) => {
      callbacks.delete(error);
      reject(e);
      callbacks.delete(callback);
    });
    try {
      internals.ipc({ cmd, callback, error, payload, options });
    } catch (e) {
      // The call could not be sent (a payload with no JSON form, a command the
      // page cannot encode): it is rejected here and its callbacks go.
      callbacks.delete(callback);
      callbacks.delete(error);
      throw e;
    }
  });
});
