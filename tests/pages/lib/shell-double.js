// Test double of the shell's script interface (window.WSPShell), injected
// before any page script runs. It follows the delivery rule of the real
// shell: an event sent to a label reaches the listeners registered with that
// label as target and those registered without one; an event sent to all
// windows reaches every listener of that name. The test drives it through
// window.__wsp: it sends native events, reads what the page emitted and
// invoked, and answers invokes whenever it likes.

function installShellDouble(cfg) {
  const NAME = /^[A-Za-z0-9\-/:_]+$/;
  const listeners = [];
  const log = { emitted: [], invoked: [], listened: [] };
  const pending = [];
  let nextId = 1;

  const decode = (payload) => (payload === undefined ? null : JSON.parse(JSON.stringify(payload)));

  // target undefined: to all windows.
  function deliver(name, payload, target) {
    const value = decode(payload);
    for (const l of listeners.slice()) {
      if (l.name !== name) continue;
      if (target !== undefined && l.target !== undefined && l.target !== target) continue;
      l.handler({ event: name, payload: value, id: l.id });
    }
  }

  const refuse = (name) => Promise.reject("invalid event name: " + name);

  const shell = {
    event: {
      listen(name, handler, options) {
        if (typeof name !== "string" || !NAME.test(name)) return refuse(name);
        const target = options && options.target !== undefined ? options.target : undefined;
        const id = nextId++;
        listeners.push({ id, name, handler, target });
        log.listened.push({ name, target: target === undefined ? null : target });
        return Promise.resolve(id);
      },
      unlisten(id) {
        const i = listeners.findIndex((l) => l.id === id);
        if (i >= 0) listeners.splice(i, 1);
        return Promise.resolve();
      },
      emit(name, payload) {
        if (typeof name !== "string" || !NAME.test(name)) return refuse(name);
        log.emitted.push({ name, payload: JSON.stringify(payload === undefined ? null : payload), to: null });
        deliver(name, payload);
        return Promise.resolve();
      },
      emitTo(label, name, payload) {
        if (typeof name !== "string" || !NAME.test(name)) return refuse(name);
        log.emitted.push({ name, payload: JSON.stringify(payload === undefined ? null : payload), to: label });
        deliver(name, payload, label);
        return Promise.resolve();
      },
    },
    invoke(command, args) {
      return new Promise((resolve, reject) => {
        log.invoked.push({ command, args: decode(args === undefined ? {} : args) });
        pending.push({ resolve, reject });
      });
    },
  };

  if (cfg.label === "throws") {
    Object.defineProperty(shell, "label", {
      get() {
        throw new Error("label unavailable");
      },
    });
  } else if (cfg.label !== null) {
    shell.label = cfg.label;
  }

  window.__wsp = {
    log,
    send: deliver,
    answer(i, value) {
      pending[i].resolve(decode(value));
    },
    fail(i, message) {
      pending[i].reject(message);
    },
    appear() {
      window.WSPShell = shell;
    },
  };

  if (!cfg.late) window.WSPShell = shell;
}

module.exports = { installShellDouble };
