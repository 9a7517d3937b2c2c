// Other local processes at the running program's single-instance socket, as a hostile one would be:
//   node socket_peers.js SOCKET drip COUNT   COUNT connections that each send a byte a second
//   node socket_peers.js SOCKET hold COUNT   COUNT connections that send nothing
// Each connection that the program closes is opened again at once (after 20 ms while the program's
// queue is full), until this process is ended. Prints "up" once COUNT connections were made in all.
'use strict';
const net = require('net');

const [path, kind, countText] = process.argv.slice(2);
const count = Number(countText);
if (!path || !['drip', 'hold'].includes(kind) || !(count > 0)) {
  console.error('usage: node socket_peers.js SOCKET drip|hold COUNT');
  process.exit(2);
}

let made = 0;
function connect() {
  const s = net.createConnection({ path });
  let connected = false;
  let timer = null;
  s.on('connect', () => {
    connected = true;
    if (++made === count) console.log('up');
    if (kind === 'drip') timer = setInterval(() => s.write(' '), 1000);
  });
  s.on('error', () => {});  // a full queue (EAGAIN) or a write after the program closed: 'close' follows
  s.on('close', () => {
    clearInterval(timer);
    setTimeout(connect, connected ? 0 : 20);
  });
}
for (let i = 0; i < count; i++) connect();
