// A skins service on the loopback interface for the end-to-end tests, served from a folder the test
// writes: list.json is the list reply and get/<uuid> the bundles, both read at every request, so a test
// changes what is served by rewriting them. Every request is logged as one JSON line in requests.log,
// with the time it came (ms since the epoch).
// Usage: node skins_service.js FOLDER; the port it listens on goes to FOLDER/port.
'use strict';
const fs = require('fs');
const http = require('http');
const path = require('path');

const dir = process.argv[2];
const log = path.join(dir, 'requests.log');

function reply(res, status, body) {
  res.writeHead(status, { 'Content-Type': 'application/json', Connection: 'close' });
  res.end(body);
}

function served(file) {
  try {
    return fs.readFileSync(path.join(dir, file));
  } catch (e) {
    return null;
  }
}

const server = http.createServer((req, res) => {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    const body = Buffer.concat(chunks).toString('utf8');
    fs.appendFileSync(log, JSON.stringify({
      method: req.method, path: req.url, authorization: req.headers.authorization || '',
      contentType: req.headers['content-type'] || '', body, at: Date.now(),
    }) + '\n');
    const get = req.url.match(/^\/skins\/v1\/get\/([0-9a-f-]{36})$/);
    if (req.method === 'GET' && req.url === '/skins/v1/list') {
      const list = served('list.json');
      return list ? reply(res, 200, list) : reply(res, 500, '{"error":"no list"}');
    }
    if (req.method === 'GET' && get) {
      const bundle = served('get/' + get[1]);
      return bundle ? reply(res, 200, bundle) : reply(res, 404, '{"error":"no such skin"}');
    }
    if (req.method === 'POST' && req.url === '/skins/v1/received') return reply(res, 200, '{}');
    if (req.method === 'POST' && req.url === '/skins/v1/connect') return reply(res, 200, '{"token":"e2e-token"}');
    if (req.method === 'POST' && req.url === '/skins/v1/invite') return reply(res, 200, '{"code":"E2E-CODE"}');
    return reply(res, 404, '{"error":"unknown"}');
  });
});

server.listen(0, '127.0.0.1', () => {
  fs.writeFileSync(path.join(dir, 'port.tmp'), String(server.address().port));
  fs.renameSync(path.join(dir, 'port.tmp'), path.join(dir, 'port'));
});
process.on('SIGTERM', () => server.close(() => process.exit(0)));
