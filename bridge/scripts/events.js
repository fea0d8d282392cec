// The page side of events: the dispatch function that the native side calls
// with an event envelope and the ids of the listeners an emission reaches in
// this document. The listener table itself is created by the first listen.
// Runs inside the core bundle's function scope, so it declares nothing there.
Object.defineProperty(window, '__internal_unstable_listeners_function_id__', {
  value: function (eventData, ids) {
    var table = window.__internal_unstable_listeners_object_id__;
    var listeners = table && table[eventData.event];
    if (!listeners) {
      return;
    }
    for (var i = 0; i < ids.length; i++) {
      var record = listeners[ids[i]];
      if (record) {
        eventData.id = ids[i];
        window.__BRIDGE_INTERNALS__.runCallback(record.handlerId, eventData);
      }
    }
  },
  writable: false,
  configurable: false,
});
