// The pages take the app mark and the portraits from assets/art, where their
// generator commits them. A checkout without them still builds: this writes
// plain stand-ins (a flat mark, grey 8 × 8 portraits) and says so.
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

const here = path.dirname(fileURLToPath(import.meta.url));

export const PORTRAITS = ['bloom', 'feast', 'flame', 'shadow', 'stone', 'thunder', 'tide'].flatMap((element) =>
  ['female', 'male']
    .filter((gender) => element !== 'feast' || gender !== 'male')
    .flatMap((gender) => ['hunter', 'initiate', 'master'].map((rank) => `${element}-${gender}-${rank}`)));

function crc32(bytes) {
  let crc = ~0;
  for (const byte of bytes) {
    crc ^= byte;
    for (let k = 0; k < 8; k++) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return ~crc >>> 0;
}

function png(width, height, rgba) {
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc32(body), body.length + 4);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 6, 0, 0, 0], 8);
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array(width).fill(rgba).flat())]);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(Buffer.concat(Array(height).fill(row)))),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// A grey 8 × 8 baseline JPEG whose comment carries `name`, so that no two
// stand-ins share their bytes (and their content-derived file names).
function jpeg(name) {
  const segment = (marker, body) => {
    const out = Buffer.alloc(body.length + 4);
    out.writeUInt16BE(marker, 0);
    out.writeUInt16BE(body.length + 2, 2);
    Buffer.from(body).copy(out, 4);
    return out;
  };
  const oneCodeTable = (tableClass) => [tableClass << 4, 1, ...Array(15).fill(0), 0];
  return Buffer.concat([
    Buffer.from([0xff, 0xd8]),
    segment(0xfffe, Buffer.from(name, 'latin1')),
    segment(0xffdb, [0, ...Array(64).fill(1)]),
    segment(0xffc0, [8, 0, 8, 0, 8, 1, 1, 0x11, 0]),
    segment(0xffc4, oneCodeTable(0)),
    segment(0xffc4, oneCodeTable(1)),
    segment(0xffda, [1, 1, 0, 0, 63, 0]),
    Buffer.from([0x3f, 0xff, 0xd9]),
  ]);
}

// The directory the pages' pictures come from.
export function artDir() {
  const real = path.resolve(here, '../assets/art');
  if (existsSync(path.join(real, 'mark.png')) && PORTRAITS.every((name) => existsSync(path.join(real, 'portraits', `${name}.jpg`)))) {
    return real;
  }
  const stand_in = path.resolve(here, 'node_modules/.placeholder-art');
  console.warn(`assets/art lacks the mark or portraits: building with stand-ins from ${stand_in}`);
  mkdirSync(path.join(stand_in, 'portraits'), { recursive: true });
  writeFileSync(path.join(stand_in, 'mark.png'), png(112, 112, [0xe8, 0xa3, 0x3d, 0xff]));
  for (const name of PORTRAITS) writeFileSync(path.join(stand_in, 'portraits', `${name}.jpg`), jpeg(name));
  return stand_in;
}
