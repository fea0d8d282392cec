// Shared by the boundary attack pages: `report(name, result)` tells the test's
// server what an attack observed, through a fetch taken before any hook.
(function () {
  const fetch_ = window.fetch.bind(window);
  const stringify = JSON.stringify;
  const encode = encodeURIComponent;
  window.report = (name, result) =>
    fetch_('/report/' + name + '?' + encode(stringify(result)), { mode: 'no-cors' }).catch(() => {});
  // Every string that hooked code was handed or gave back.
  const seen = [];
  window.seenStrings = seen;
  const push = Array.prototype.push;
  window.note = (v) => {
    if (typeof v === 'string') push.call(seen, v);
    else if (v && typeof v === 'object') {
      try {
        for (const k of Reflect.ownKeys(v)) if (typeof v[k] === 'string') push.call(seen, v[k]);
      } catch (_) { /* a revoked proxy, a cross-origin object */ }
    }
  };
  window.leaked = () => seen.some((s) => s.includes('__BRIDGE_INVOKE_KEY__') || s.includes('Bridge-Invoke-Key'));
})();
