// Test double of the shell's native side, under the real script interface: the bridge the GTK backend
// injects (src/shell/gtk/bridge.js) runs here too, over a stand-in for WebKit's message handler, so
// the pages meet the same window.WSPShell as in the program. The native side follows the real one:
// an event sent to a label reaches the listeners registered with that label as target and those
// registered without one; an event sent to all windows reaches every listener of that name. The test
// drives it through window.__wsp: it sends native events, reads what the page emitted, listened to and
// invoked, and answers invokes whenever it likes.

// cfg.label: the window's label; null for a shell without one, "throws" for one whose label cannot be
// read (the pages must cope with both). cfg.late: the shell appears only at __wsp.appear().
// cfg.carries: the window can carry the drawn cursor (WSPShell.carriesCursor).
function installShellDouble(cfg, bridgeSource) {
  const NAME = /^[A-Za-z0-9\-/:_]+$/;
  const listeners = new Map(); // handler id -> { name, target }, in registration order
  const log = { emitted: [], invoked: [], listened: [] };
  const pending = [];
  const observers = [];
  let host = window; // where the bridge keeps its delivery hook

  const reply = (ok, value) => Promise.resolve(JSON.stringify({ ok, value }));

  // target undefined: to all windows.
  function deliver(name, value, target) {
    const ids = [];
    for (const [id, l] of listeners) {
      if (l.name !== name) continue;
      if (target !== undefined && l.target !== null && l.target !== target) continue;
      ids.push(id);
    }
    if (ids.length) host.__wspBus.d(name, value === undefined ? null : JSON.parse(JSON.stringify(value)), ids);
  }

  // One request of the bridge, as the GTK backend's page bus answers it.
  function handle(text) {
    const { cmd, args } = JSON.parse(text);
    for (const fn of observers) fn(cmd, args);
    const bad = (key) => reply(false, "invalid args `" + key + "` for command `" + cmd + "`");
    const name = args.event;
    switch (cmd) {
      case "plugin:event|listen": {
        if (typeof name !== "string" || !NAME.test(name)) return bad("event");
        const target = args.target === undefined || args.target === null ? null : args.target;
        if (target !== null && typeof target !== "string") return bad("target");
        listeners.delete(args.handler);
        listeners.set(args.handler, { name, target });
        log.listened.push({ name, target });
        return reply(true, args.handler);
      }
      case "plugin:event|unlisten":
        listeners.delete(args.eventId);
        return reply(true, null);
      case "plugin:event|emit":
      case "plugin:event|emit_to": {
        if (typeof name !== "string" || !NAME.test(name)) return bad("event");
        const to = cmd === "plugin:event|emit_to" ? args.target : null;
        log.emitted.push({ name, payload: args.payload, to });
        deliver(name, JSON.parse(args.payload), to === null ? undefined : to);
        return reply(true, null);
      }
    }
    if (cmd.startsWith("plugin:")) return reply(false, "command " + cmd + " is not available in this shell");
    log.invoked.push({ command: cmd, args });
    return new Promise((resolve) => {
      pending.push({
        resolve: (value) => resolve(JSON.stringify({ ok: true, value })),
        reject: (message) => resolve(JSON.stringify({ ok: false, value: message })),
      });
    });
  }

  const handler = { postMessage: (text) => handle(String(text)) };
  const handlers = { wsp: handler };
  const bridge = (win) => new Function("window", "return (" + bridgeSource + "\n)")(win);

  function appear() {
    if (cfg.label !== null && cfg.label !== "throws") {
      window.webkit = { messageHandlers: handlers };
      bridge(window)(cfg.label, cfg.carries === true);
      return;
    }
    // The bridge always has a label; a shell without a readable one takes the bridge's event and
    // invoke on an object of its own.
    const box = { webkit: { messageHandlers: handlers } };
    box.top = box;
    bridge(box)("overlay");
    host = box;
    const shell = { event: box.WSPShell.event, invoke: box.WSPShell.invoke };
    if (cfg.label === "throws") {
      Object.defineProperty(shell, "label", {
        get() {
          throw new Error("label unavailable");
        },
      });
    }
    window.WSPShell = shell;
  }

  window.__wsp = {
    log,
    send: deliver,
    answer(i, value) {
      pending[i].resolve(value === undefined ? null : value);
    },
    fail(i, message) {
      pending[i].reject(message);
    },
    // fn(command, args) hears each request as it arrives, before it is handled.
    observe(fn) {
      observers.push(fn);
    },
    appear,
  };

  if (!cfg.late) appear();
}

module.exports = { installShellDouble };
