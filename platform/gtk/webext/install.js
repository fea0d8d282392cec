// Installs `window.ipc` in a new document: a frozen object whose `postMessage`
// is the web-process extension's native function for this document, and whose
// `document` names the document to the shell. Runs before any page script, so
// the two built-ins it uses are still the engine's own; at call time nothing of
// the page's is touched.
(function (post, documentToken) {
  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({ postMessage: post, document: documentToken }),
    writable: false, configurable: false, enumerable: false,
  });
})
