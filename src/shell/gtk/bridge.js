// The script interface of our web views, window.WSPShell (src/shell/script-interface.md), injected at
// document start into every frame of our pages: the backend calls this function with the window's
// label, and true when the window can carry its page's drawn cursor (an overlay). The page tests' double (tests/pages/lib/shell-double.js) runs this same file.
//
// Every request goes through one message handler with a reply, as JSON text {cmd, args}; the reply is
// JSON text {ok, value}. The page's own handlers stay here; the native side keeps only their ids and
// calls __wspBus.d(event, payload, ids) for each event that reaches some of them. Subframes share the
// top frame's event object (when they may reach it) because native delivery runs in the top frame.
(function (LABEL, CARRIES) {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, 'WSPShell')) return;
  var mh = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.wsp;
  if (!mh) return;
  var post = mh.postMessage.bind(mh);
  var stringify = JSON.stringify, parse = JSON.parse;
  function invoke(cmd, args) {
    var text;
    try {
      text = stringify({ cmd: String(cmd), args: args === undefined || args === null ? {} : args });
    } catch (e) {
      return Promise.reject(String(e && e.message || e));
    }
    return post(text).then(function (reply) {
      var r = parse(reply);
      if (r.ok) return r.value;
      throw r.value;
    }, function (e) {
      throw String(e && e.message || e);
    });
  }
  function text(payload) {
    var t = stringify(payload);
    return t === undefined ? 'null' : t;
  }
  var event = null;
  if (window !== window.top) {
    try {
      var topShell = window.top.WSPShell;
      if (topShell && topShell.label === LABEL) event = topShell.event;
    } catch (e) { /* another origin: this frame keeps its own */ }
  }
  if (!event) {
    var handlers = new Map();
    var nextId = 1;
    Object.defineProperty(window, '__wspBus', {
      value: Object.freeze({
        d: function (name, payload, ids) {
          for (var i = 0; i < ids.length; i++) {
            var h = handlers.get(ids[i]);
            if (!h || h.name !== name) continue;
            try { h.fn({ event: name, payload: payload, id: ids[i] }); } catch (e) { console.error(e); }
          }
        }
      }),
      writable: false, configurable: false, enumerable: false
    });
    event = Object.freeze({
      listen: function (name, fn, options) {
        var id = nextId++;
        var target = options && options.target !== undefined && options.target !== null ? String(options.target) : null;
        handlers.set(id, { name: String(name), fn: fn });
        return invoke('plugin:event|listen', { event: String(name), target: target, handler: id }).then(
          function () { return id; },
          function (e) { handlers.delete(id); throw e; });
      },
      unlisten: function (id) {
        handlers.delete(id);
        return invoke('plugin:event|unlisten', { eventId: id }).then(function () {});
      },
      emit: function (name, payload) {
        return invoke('plugin:event|emit', { event: String(name), payload: text(payload) }).then(function () {});
      },
      emitTo: function (label, name, payload) {
        return invoke('plugin:event|emit_to', { target: String(label), event: String(name), payload: text(payload) })
          .then(function () {});
      }
    });
  }
  Object.defineProperty(window, 'WSPShell', {
    value: Object.freeze({ label: LABEL, carriesCursor: CARRIES === true, event: event, invoke: invoke }),
    writable: false, configurable: false, enumerable: false
  });
})
