// Node's own URL parser on every text of a JSON array (file named by the first argument): one answer per
// text, null when `new URL` refuses it, else its parts as the URL API gives them.
import { readFileSync } from "node:fs";

const texts = JSON.parse(readFileSync(process.argv[2], "utf8"));
const answers = texts.map((text) => {
  let u;
  try {
    u = new URL(text);
  } catch {
    return null;
  }
  const { href, protocol, username, password, host, hostname, port, pathname, search, hash } = u;
  return { href, protocol, username, password, host, hostname, port, pathname, search, hash };
});
process.stdout.write(JSON.stringify(answers));
