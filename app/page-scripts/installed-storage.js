// The hosted application is installed, not a tab, and its data is kept like an
// installed application's: the shell gives the web view no total storage limit
// and no tracking prevention, the only reasons WebKit ever evicts an origin's
// data, so nothing but the user clears it. WebKitGTK's storage manager still
// answers `persist()` with false and gives the program no say, so in the hosted
// application's own documents it answers what is true of its data. Pages of
// other origins keep the engine's answers.
(function () {
  if (location.origin !== '@HOSTED_ORIGIN@' || typeof StorageManager !== 'function') {
    return;
  }
  var answers = {
    persist: function persist() {
      return Promise.resolve(true);
    },
    persisted: function persisted() {
      return Promise.resolve(true);
    },
  };
  Object.keys(answers).forEach(function (name) {
    Object.defineProperty(StorageManager.prototype, name, {
      value: answers[name],
      writable: true,
      configurable: true,
      enumerable: true,
    });
  });
})();
