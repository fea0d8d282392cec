// The page API: the pattern record, the dispatcher, the callback registry and
// `invoke`. Runs inside the core bundle's function scope, before any page script.
//
// What answers pass through (the callback table, promises, the channel fetch)
// uses only built-ins held here, so a page that later replaces a global or a
// prototype member (`Map.prototype.get`, `Promise`, `Promise.prototype.then`,
// `console`) sees no answer meant for its callbacks and cannot lose one.
const internals = window.__BRIDGE_INTERNALS__;
const defineProperty = Object.defineProperty;
const define = (name, value) =>
  defineProperty(internals, name, { value, writable: false, configurable: false });
const uncurry = (fn) => Function.prototype.call.bind(fn);
const Map_ = Map;
const mapGet = uncurry(Map.prototype.get);
const mapSet = uncurry(Map.prototype.set);
const mapDelete = uncurry(Map.prototype.delete);
const mapHas = uncurry(Map.prototype.has);
const mapSize = uncurry(Object.getOwnPropertyDescriptor(Map.prototype, 'size').get);
const Promise_ = Promise;
const then = uncurry(Promise.prototype.then);
const getRandomValues = uncurry(Crypto.prototype.getRandomValues);
const crypto_ = window.crypto;
const consoleWarn = console.warn.bind(console);
const consoleError = console.error.bind(console);
const freeze = Object.freeze;
const createObject = Object.create;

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
    consoleError('the bridge pattern is not supported', pattern);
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

const callbacks = new Map_();

// Callback ids come from the page's cryptographic random source, drawn 64 at a
// time: one draw per id cost a call more than the rest of its registration.
const idPool = new Uint32Array(64);
let idsLeft = 0;
function uid() {
  if (idsLeft === 0) {
    getRandomValues(crypto_, idPool);
    idsLeft = idPool.length;
  }
  return idPool[--idsLeft];
}

function register(callback, once) {
  const id = uid();
  mapSet(callbacks, id, (value) => {
    if (once) mapDelete(callbacks, id);
    return callback && callback(value);
  });
  return id;
}

define('transformCallback', function transformCallback(callback, once = false) {
  return register(callback, once);
});

define('unregisterCallback', function unregisterCallback(id) {
  mapDelete(callbacks, id);
});

function runCallback(id, value) {
  const callback = mapGet(callbacks, id);
  if (callback) {
    callback(value);
  } else {
    consoleWarn(`[bridge] Couldn't find callback id ${id}. This might happen when the app is ` +
      'reloaded while a native operation is still running.');
  }
}
define('runCallback', runCallback);

// The native side's answers on this system: `[id, value]` as one JSON argument,
// a statement the engine runs without compiling it.
define('deliver', function deliver(answer) {
  runCallback(answer[0], answer[1]);
});

// The table itself stays in this scope: a page could otherwise take or replace
// the functions that receive its answers. For diagnostics, how many wait and
// whether an id is registered.
define('callbacks', freeze(createObject(null, {
  size: { get: () => mapSize(callbacks), enumerable: true },
  has: { value: (id) => mapHas(callbacks, id), enumerable: true },
})));

function invoke(cmd, payload = {}, options) {
  return new Promise_((resolve, reject) => {
    // Two once-callbacks that remove each other, one function each: fewer
    // objects per call means fewer pauses for the page's garbage collector.
    const callback = uid();
    const error = uid();
    mapSet(callbacks, callback, (r) => {
      mapDelete(callbacks, callback);
      resolve(r);
      mapDelete(callbacks, error);
    });
    mapSet(callbacks, error, (e) => {
      mapDelete(callbacks, error);
      reject(e);
      mapDelete(callbacks, callback);
    });
    try {
      internals.ipc({ cmd, callback, error, payload, options });
    } catch (e) {
      // The call could not be sent (a payload with no JSON form, a command the
      // page cannot encode): it is rejected here and its callbacks go.
      mapDelete(callbacks, callback);
      mapDelete(callbacks, error);
      throw e;
    }
  });
}
define('invoke', invoke);

// A channel message or an answer too large for its delivery statement waits on
// the native side under `dataId`, for this document only: fetched over the
// scheme and handed to the callback, bare or as message number `index`.
const fetchChannelDataCommand = 'plugin:__BRIDGE_CHANNEL__|fetch';
define('fetchParked', function fetchParked(callbackId, dataId, index) {
  // Literals, which define their members without running any setter.
  const options = { headers: { 'Bridge-Channel-Id': '' + dataId } };
  then(invoke(fetchChannelDataCommand, null, options),
    (response) => runCallback(callbackId, index === undefined ? response : { message: response, index }),
    (error) => consoleError(error));
});
