// Marks the document as hosted by the shell and creates the registry that the
// other scripts fill. Runs first, before any page script.
Object.defineProperty(window, 'isBridge', { value: true, writable: false, configurable: false });
if (!('__BRIDGE_INTERNALS__' in window)) {
  Object.defineProperty(window, '__BRIDGE_INTERNALS__', {
    value: { plugins: {} },
    writable: false,
    configurable: false,
  });
}
