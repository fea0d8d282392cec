// The event service's page object. A page that stops listening calls
// `unregisterListener` to drop its callback and the unlisten command to drop
// the native entry; the listener record itself stays in the table.
Object.defineProperty(window, '__BRIDGE_EVENT_PLUGIN_INTERNALS__', {
  value: {
    unregisterListener: function (event, eventId) {
      var table = window.__internal_unstable_listeners_object_id__;
      var listeners = table && table[event];
      var record = listeners && listeners[eventId];
      if (record) {
        window.__BRIDGE_INTERNALS__.unregisterCallback(record.handlerId);
      }
    },
  },
  writable: false,
  configurable: false,
});
