// The page side of events: the listener table and the dispatch function that
// the native side calls with an event envelope and the ids of the listeners an
// emission reaches in this document. Runs inside the core bundle's function
// scope, before any page script, so the table is the bridge's own from the
// start (a page cannot put one of its making in its place) and the dispatch
// touches nothing the page could have replaced. It declares nothing in that
// scope.
(function () {
  var defineGlobal = Object.defineProperty;
  var table = Object.create(null);
  var run = window.__BRIDGE_INTERNALS__.runCallback;
  defineGlobal(window, '__internal_unstable_listeners_object_id__', {
    value: table,
    writable: false,
    configurable: false,
  });
  defineGlobal(window, '__internal_unstable_listeners_function_id__', {
    value: function (eventData, ids) {
      var listeners = table[eventData.event];
      if (!listeners) {
        return;
      }
      for (var i = 0; i < ids.length; i++) {
        var record = listeners[ids[i]];
        if (record) {
          run(record.handlerId, { event: eventData.event, payload: eventData.payload, id: ids[i] });
        }
      }
    },
    writable: false,
    configurable: false,
  });
})();
