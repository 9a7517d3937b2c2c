// Real PNG images and skin bundles for the page tests, made here rather than
// kept as files: each image is encoded from its pixels.

const zlib = require("node:zlib");

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([len, body, crc]);
}

const disc = (x, y, size) => Math.hypot(x + 0.5 - size / 2, y + 0.5 - size / 2) <= size / 2;

// A size × size RGBA PNG: colour rgba where shape(x, y, size) holds (a disc
// unless told), transparency elsewhere. bytes: the exact file length wanted,
// reached with a text chunk of padding.
function png({ size = 128, rgba = [255, 120, 0, 255], bytes, shape = disc } = {}) {
  const raw = Buffer.alloc(size * (1 + size * 4));
  for (let y = 0; y < size; y++) {
    const row = y * (1 + size * 4);
    for (let x = 0; x < size; x++) {
      if (shape(x, y, size)) raw.set(rgba, row + 1 + x * 4);
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header.set([8, 6, 0, 0, 0], 8); // 8-bit RGBA, no interlace
  const parts = [Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk("IHDR", header)];
  const rest = [chunk("IDAT", zlib.deflateSync(raw)), chunk("IEND", Buffer.alloc(0))];
  let file = Buffer.concat([...parts, ...rest]);
  if (bytes !== undefined) {
    const pad = bytes - file.length - 12 - "pad\0".length;
    if (pad < 0) throw new Error("png: " + bytes + " bytes is too small");
    parts.push(chunk("tEXt", Buffer.concat([Buffer.from("pad\0", "latin1"), Buffer.alloc(pad, 0x61)])));
    file = Buffer.concat([...parts, ...rest]);
  }
  return file.toString("base64");
}

const IMAGES = {
  "assets/body.png": png({ rgba: [255, 140, 0, 255] }),
  "assets/face.png": png({ rgba: [30, 20, 10, 255] }),
  "assets/glow.png": png({ rgba: [73, 156, 204, 160] }),
  "assets/star.png": png({ rgba: [255, 210, 60, 255] }),
};

const dataUrl = (asset) => "data:image/png;base64," + IMAGES[asset];

// A bundle of the given definition members over the cursor basics.
function bundle(skin = {}, images = IMAGES) {
  return {
    skin: {
      formatVersion: 1,
      name: "薄荷",
      ...skin,
      cursor: { hotspot: [6, 4], layers: [{ asset: "assets/body.png" }], ...skin.cursor },
    },
    images: { ...images },
  };
}

module.exports = { png, IMAGES, dataUrl, bundle };
