// The probe's overlay page: checks the script interface from inside a page and reports through the
// probe's own commands.
(function start() {
  var S = window.WSPShell;
  if (!S) { setTimeout(start, 50); return; }
  var label = S.label;
  var dot = document.getElementById('dot');
  var pings = [], any = 0, foreign = 0;
  function report(what, value) { return S.invoke('probe_report', { what: what, value: value }); }
  function settle(p) { return p.then(function (v) { return { ok: true, v: v }; }, function (e) { return { ok: false, v: e }; }); }

  // Listeners are asked for and the ready event sent at once, without waiting: the shell must handle
  // them in that order.
  S.event.listen('probe:ping', function (e) { pings.push(e.payload.n); }, { target: label });
  S.event.listen('probe:any', function () { any++; });
  S.event.listen('probe:foreign', function () { foreign++; }, { target: label });
  S.event.listen('probe:cursor', function (e) {
    dot.style.transform = 'translate(' + e.payload.x + 'px,' + e.payload.y + 'px)';
  }, { target: label });
  S.event.listen('probe:flood', function (e) {
    if (e.payload.last) report('flood', { n: e.payload.n, t: performance.now() });
  }, { target: label });
  S.event.listen('probe:done', function () {
    var ordered = pings.every(function (v, i) { return v === i; });
    report('pings', { count: pings.length, ordered: ordered, any: any, foreign: foreign });
  }, { target: label });
  S.event.emit('probe:ready', label);

  // Commands: the program's own (answered later from a worker, or refused) and the shell's.
  Promise.all([
    settle(S.invoke('probe_echo', { v: 42 })),
    settle(S.invoke('probe_fail')),
    settle(S.invoke('no_such_command')),
    settle(S.invoke('plugin:window|set_position', {})),
    settle(S.invoke('plugin:app|version'))
  ]).then(function (r) {
    report('commands', { echo: r[0], fail: r[1], unknown: r[2], ungranted: r[3], unavailable: r[4] });
  });

  // Nesting a million deep, as a whole request and as an event's payload: refused, and the shell lives on.
  var deep = '['.repeat(1000000) + ']'.repeat(1000000);
  Promise.all([
    window.webkit.messageHandlers.wsp.postMessage('{"cmd":"probe_echo","args":' + deep + '}').then(JSON.parse),
    settle(S.invoke('plugin:event|emit', { event: 'probe:deep', payload: deep }))
  ]).then(function (r) {
    report('deep', { request: r[0], payload: r[1] });
  });

  // Only our own pages may load in our views: neither of these frames may ever speak.
  var data = document.createElement('iframe');
  data.src = 'data:text/html,<script>webkit.messageHandlers.wsp.postMessage(JSON.stringify({cmd:"probe_leak",args:{}}))<\/script>';
  document.body.appendChild(data);
  var remote = document.createElement('iframe');
  remote.src = 'http://127.0.0.1:9/';
  document.body.appendChild(remote);
  var own = document.createElement('iframe');
  own.src = 'frame.html';
  own.style.display = 'none';
  document.body.appendChild(own);

  S.invoke('probe_roundtrips', {}).then(function (n) {
    if (!n) return;
    var t0 = performance.now(), i = 0;
    (function next() {
      if (i++ < n) return S.invoke('probe_echo_now', { v: i }).then(next);
      report('roundtrip', { n: n, ms: (performance.now() - t0) / n });
    })();
  });

  setTimeout(function () {
    // A navigation of the page itself to another scheme is refused too; the page is still here to say so.
    try { window.location.href = 'http://127.0.0.1:9/'; } catch (e) {}
    setTimeout(function () { report('alive', location.href); }, 700);
  }, 300);
})();
