// The transport: sends one call record to the native side and hands the answer
// to the callback registry. The invoke key lives only in this function scope.
//
// Every built-in this script relies on is captured here, before any page script
// runs (methods bound to their objects or to Function.prototype.call, so later
// changes to prototypes or to `call` cannot reach them), and the key is only
// ever put into strings and null-prototype records that page code cannot
// observe, so a page that later replaces `fetch`, `JSON.stringify`, `Headers`,
// `Promise` or prototype methods never sees it.
(function () {
  const uncurry = (fn) => Function.prototype.call.bind(fn);
  const fetch_ = window.fetch.bind(window);
  const jsonParse = JSON.parse;
  const jsonStringify = JSON.stringify.bind(JSON);
  const encodeURIComponent_ = encodeURIComponent;
  const createObject = Object.create;
  const defineProperty = Object.defineProperty;
  const objectKeys = Object.keys;
  const isArray = Array.isArray;
  const isView = ArrayBuffer.isView;
  const arrayFrom = Array.from;
  const fromEntries = Object.fromEntries;
  const getPrototypeOf = Object.getPrototypeOf;
  const objectPrototype = Object.prototype;
  const getter = (proto, name) => Object.getOwnPropertyDescriptor(proto, name).get;
  const mapSize = uncurry(getter(Map.prototype, 'size'));
  const mapEntries = uncurry(Map.prototype.entries);
  const bufferLength = uncurry(getter(ArrayBuffer.prototype, 'byteLength'));
  const typedArrayTag = uncurry(getter(Object.getPrototypeOf(Uint8Array.prototype), Symbol.toStringTag));
  const Uint8Array_ = Uint8Array;
  const then = uncurry(Promise.prototype.then);
  const headersGet = uncurry(Headers.prototype.get);
  const responseHeaders = uncurry(getter(Response.prototype, 'headers'));
  const responseJson = uncurry(Response.prototype.json);
  const responseText = uncurry(Response.prototype.text);
  const responseBuffer = uncurry(Response.prototype.arrayBuffer);
  const stringIndexOf = uncurry(String.prototype.indexOf);
  const stringSlice = uncurry(String.prototype.slice);
  const toLowerCase = uncurry(String.prototype.toLowerCase);
  const consoleWarn = console.warn.bind(console);
  const internals = window.__BRIDGE_INTERNALS__;
  const ipc = window.ipc;
  const ipcPost = ipc ? uncurry(ipc.postMessage) : undefined;
  // The web process's name for this document: scheme requests carry it, so that
  // what a call sends back later reaches this document and no other.
  const documentToken = ipc && typeof ipc.document === 'string' ? ipc.document : '';

  const __BRIDGE_INVOKE_KEY__ = __TEMPLATE_invoke_key__;
  const osName = __TEMPLATE_os_name__;
  const fetchChannelDataCommand = __TEMPLATE_fetch_channel_data_command__;
  const requestBase = __TEMPLATE_request_base__;
  let customProtocolIpcFailed = false;
  // The largest JSON body, in UTF-16 code units, that travels as a posted
  // message; larger ones take the scheme.
  const messageBodyLimit = 1 << 20;
  // The headers the transport sets itself, which replace the page's of any case.
  const ownHeaders = createObject(null);
  ownHeaders['content-type'] = true;
  ownHeaders['bridge-callback'] = true;
  ownHeaders['bridge-error'] = true;
  ownHeaders['bridge-invoke-key'] = true;
  ownHeaders['bridge-document'] = true;

  function isMap(v) {
    try { mapSize(v); return true; } catch (_) { return false; }
  }
  function isArrayBuffer(v) {
    try { bufferLength(v); return true; } catch (_) { return false; }
  }
  function isUint8Array(v) {
    return isView(v) && typedArrayTag(v) === 'Uint8Array';
  }

  // Values of the payload are written as JSON, with Maps, byte arrays and
  // objects that know their own bridge form turned into plain values.
  function replacer(key, value) {
    if (value === null || typeof value !== 'object') return value;
    // Plain objects and arrays, the common case, skip the brand checks (which
    // throw for everything else and cost far more than the call itself).
    const proto = getPrototypeOf(value);
    if (proto === objectPrototype || proto === null || isArray(value)) {
      return typeof value.__BRIDGE_TO_IPC_KEY__ === 'function' ? value.__BRIDGE_TO_IPC_KEY__() : value;
    }
    if (isMap(value)) return fromEntries(mapEntries(value));
    if (isUint8Array(value)) return arrayFrom(value);
    if (isArrayBuffer(value)) return arrayFrom(new Uint8Array_(value));
    if (typeof value.__BRIDGE_TO_IPC_KEY__ === 'function') return value.__BRIDGE_TO_IPC_KEY__();
    return value;
  }

  // The brand check throws for anything that is not an ArrayBuffer, and a throw
  // costs the page more than the rest of a call: primitives and plain objects,
  // the common payloads, are told apart without one.
  function isBinary(payload) {
    if (payload === null || typeof payload !== 'object') return false;
    if (isArray(payload) || isView(payload)) return true;
    const proto = getPrototypeOf(payload);
    if (proto === objectPrototype || proto === null) return false;
    return isArrayBuffer(payload);
  }

  // The body of a scheme request: binary payloads as they are, anything else as
  // JSON text (already written when `json` is given).
  function processIpcMessage(payload, json) {
    if (isBinary(payload)) {
      return { contentType: 'application/octet-stream', data: payload };
    }
    return { contentType: 'application/json', data: json !== undefined ? json : jsonStringify(payload, replacer) };
  }

  // The end of every posted text, and the options of calls that give none,
  // written once.
  const keyTail = ',"__BRIDGE_INVOKE_KEY__":' + jsonStringify(__BRIDGE_INVOKE_KEY__) + '}';
  const bareOptions = [',"options":{"customProtocolIpcBlocked":false}',
    ',"options":{"customProtocolIpcBlocked":true}'];

  // `payloadJson`, when given, is the payload already written as JSON.
  function sendOverMessages(message, blocked, payloadJson) {
    let optionsText;
    if (message.options) {
      const options = createObject(null);
      for (const name of objectKeys(message.options)) options[name] = message.options[name];
      options.customProtocolIpcBlocked = blocked;
      optionsText = ',"options":' + jsonStringify(options, replacer);
    } else {
      optionsText = bareOptions[blocked ? 1 : 0];
    }
    // Built by concatenation so the key never sits in an object page code could
    // reach through toJSON or a replaced JSON.stringify. Ids are whole numbers.
    const text = '{"cmd":' + jsonStringify(message.cmd) +
      ',"callback":' + message.callback + ',"error":' + message.error + optionsText +
      ',"payload":' + (payloadJson !== undefined ? payloadJson
        : jsonStringify(message.payload === undefined ? {} : message.payload, replacer)) + keyTail;
    // The ids also travel beside the text, so a call whose text the shell
    // cannot read (too deep, a lone surrogate) is still answered.
    ipcPost(ipc, text, message.callback, message.error);
  }

  function readBody(response) {
    const type = headersGet(responseHeaders(response), 'Content-Type') || '';
    const comma = stringIndexOf(type, ',');
    const base = comma === -1 ? type : stringSlice(type, 0, comma);
    if (base === 'application/json') return responseJson(response);
    if (base === 'text/plain') return responseText(response);
    return responseBuffer(response);
  }

  function sendOverScheme(message, payloadJson) {
    const { contentType, data } = processIpcMessage(message.payload, payloadJson);
    const headers = createObject(null);
    const extra = message.options && message.options.headers;
    if (extra) {
      // Header names compare without case: a page's `content-type` beside ours
      // would reach the native side as "text/plain, application/json".
      for (const name of objectKeys(extra)) {
        if (!ownHeaders[toLowerCase(name)]) headers[name] = extra[name];
      }
    }
    headers['Content-Type'] = contentType;
    headers['Bridge-Callback'] = '' + message.callback;
    headers['Bridge-Error'] = '' + message.error;
    headers['Bridge-Invoke-Key'] = __BRIDGE_INVOKE_KEY__;
    headers['Bridge-Document'] = documentToken;
    const init = createObject(null);
    init.method = 'POST';
    init.body = data;
    init.headers = headers;
    const url = requestBase + encodeURIComponent_(message.cmd);
    let callbackId;
    const onFailure = (e) => {
      consoleWarn('IPC custom protocol failed, the bridge will use the message transport instead', e);
      customProtocolIpcFailed = true;
      try {
        sendOverMessages(message, true, payloadJson);
      } catch (sendError) {
        // Its options have no JSON form (a header value the scheme took as text).
        internals.runCallback(message.error, sendError);
      }
    };
    then(fetch_(url, init),
      (response) => {
        callbackId = headersGet(responseHeaders(response), 'Bridge-Response') === 'ok'
          ? message.callback : message.error;
        return then(readBody(response),
          (value) => internals.runCallback(callbackId, value),
          onFailure,
        );
      },
      onFailure,
    );
  }

  function postMessage(message) {
    // Once the scheme failed for this document (a content-security rule of the
    // page forbids it), every call uses messages, the channel fetch command
    // too: trying the scheme again would break the page's rule on every call.
    if (customProtocolIpcFailed) {
      sendOverMessages(message, true);
      return;
    }
    // Otherwise each call takes the faster path for what it carries: small
    // JSON bodies a posted message (half the round trip of a scheme request),
    // bytes and large bodies the scheme, which carries them without a JSON
    // text in between. Channel data is always fetched over the scheme.
    if (ipcPost === undefined || message.cmd === fetchChannelDataCommand || isBinary(message.payload)) {
      sendOverScheme(message);
      return;
    }
    const payload = message.payload;
    // Primitives have no members for the replacer to turn.
    const json = payload === undefined ? '{}'
      : (payload === null || typeof payload !== 'object') ? jsonStringify(payload)
        : jsonStringify(payload, replacer);
    if (json === undefined || json.length > messageBodyLimit) {
      // A payload with no JSON form (a function, say) goes as an empty body.
      sendOverScheme(message, json);
    } else {
      sendOverMessages(message, false, json);
    }
  }

  defineProperty(internals, 'postMessage', {
    value: postMessage, writable: false, configurable: false,
  });
})();
