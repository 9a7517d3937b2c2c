"use strict";
// The program's one entry into the URL Standard's parser. JavaScriptCore on its own has no TextEncoder
// or TextDecoder, which the parser takes from the global object, so the Encoding Standard's own are
// put there first (before the parser's modules load).
const { TextEncoder, TextDecoder } = require("@exodus/bytes/encoding-lite.js");
globalThis.TextEncoder = TextEncoder;
globalThis.TextDecoder = TextDecoder;

const usm = require("whatwg-url/lib/url-state-machine.js");

// The URL record of `input` parsed without a base, as JSON text; null when it is not a valid URL.
globalThis.wspParseUrl = (input) => {
  const url = usm.basicURLParse(input);
  if (url === null) return null;
  return JSON.stringify({
    href: usm.serializeURL(url),
    scheme: url.scheme,
    username: url.username,
    password: url.password,
    host: url.host === null ? null : usm.serializeHost(url.host),
    port: url.port,
    path: usm.serializePath(url),
    query: url.query,
    fragment: url.fragment,
  });
};
