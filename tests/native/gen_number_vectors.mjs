// Writes reference vectors for the number text: doubles with String(v) of
// each, and texts with Number(s) of each, as this JavaScript engine gives
// them. The seed is fixed, so every run writes the same file.
//
//   node gen_number_vectors.mjs <out-file>
//
// Lines:
//   D <64-bit pattern, hex> <String(v)>
//   S <64-bit pattern of Number(s), hex> =<s, escaped as below>
//   END <count of D lines> <count of S lines>
import { openSync, writeSync, closeSync } from 'node:fs';

const out = process.argv[2];
if (!out) {
  console.error('usage: node gen_number_vectors.mjs <out-file>');
  process.exit(2);
}

// sfc32: small, fast, and the same sequence on every engine.
function sfc32(a, b, c, d) {
  return () => {
    a |= 0; b |= 0; c |= 0; d |= 0;
    const t = (((a + b) | 0) + d) | 0;
    d = (d + 1) | 0;
    a = b ^ (b >>> 9);
    b = (c + (c << 3)) | 0;
    c = (c << 21) | (c >>> 11);
    c = (c + t) | 0;
    return t >>> 0;
  };
}
const rand32 = sfc32(0x9e3779b9, 0x243f6a88, 0xb7e15162, 0x5851f42d);
for (let i = 0; i < 32; i++) rand32();
const below = (n) => rand32() % n; // n is small; the bias does not matter here
const unit = () => (rand32() * 2 ** 21 + (rand32() >>> 11)) / 2 ** 53;
const pick = (list) => list[below(list.length)];

const view = new DataView(new ArrayBuffer(8));
const fromBits = (bits) => { view.setBigUint64(0, bits); return view.getFloat64(0); };
const toBits = (v) => { view.setFloat64(0, v); return view.getBigUint64(0); };
const hex16 = (bits) => bits.toString(16).padStart(16, '0');
const randomBits = () => (BigInt(rand32()) << 32n) | BigInt(rand32());

const fd = openSync(out, 'w');
let pending = [];
const flush = () => { writeSync(fd, pending.join('')); pending = []; };
const emit = (line) => { pending.push(line); if (pending.length >= 65536) flush(); };

let doubles = 0;
const addBits = (bits) => {
  emit(`D ${hex16(bits)} ${String(fromBits(bits))}\n`);
  doubles++;
};
const addDouble = (v) => addBits(toBits(v));

// Printable ASCII stays as it is; every other code unit, space and
// backslash included, becomes \uXXXX, so a text is one field of one line.
const escapeText = (s) => s.replace(/[^\x21-\x5b\x5d-\x7e]/g,
  (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`);

let texts = 0;
const addText = (s) => {
  emit(`S ${hex16(toBits(Number(s)))} =${escapeText(s)}\n`);
  texts++;
};

const SIGN = 1n << 63n;
const INF_BITS = 0x7ff0000000000000n;

// ---- Doubles ----

for (const v of [0, -0, NaN, Infinity, -Infinity, 1, -1, 0.1, 0.1 + 0.2, 1e21, 1e-7, 123e-20,
  2 ** 53, 2 ** 53 + 2, 5e-324, Number.MAX_VALUE, Number.MIN_VALUE, 2.2250738585072014e-308,
  100, 1e-6, 1.5e-6, 1e20, 999999999999999900000, 1 / 3, 100 / 3]) {
  addDouble(v);
}

// Random bit patterns over every exponent, NaN payloads included.
for (let i = 0; i < 400000; i++) addBits(randomBits());

// Subnormals, many with few significant bits, whose shortest digits are few.
for (let i = 0; i < 50000; i++) {
  const width = 1 + below(52);
  let m = randomBits() & ((1n << BigInt(width)) - 1n);
  if (m === 0n) m = 1n;
  addBits(i & 1 ? m | SIGN : m);
}

// Whole numbers: by bit length (beyond 2^53 too) and by digit count.
for (let i = 0; i < 100000; i++) {
  const width = 1 + below(72);
  const m = randomBits() >> BigInt(64 - Math.min(width, 53));
  const v = Number(m) * 2 ** Math.max(0, width - 53);
  addDouble(i & 1 ? -v : v);
}
for (let i = 0; i < 100000; i++) {
  const v = Math.floor(unit() * 10 ** (1 + below(22)));
  addDouble(i & 1 ? -v : v);
}

// Dense neighbourhoods, where the notation changes and where the interval
// around a power of two is uneven.
const around = (v, ulps) => {
  const centre = toBits(v);
  for (let k = -ulps; k <= ulps; k++) {
    const bits = centre + BigInt(k);
    if (bits >= 0n && bits <= INF_BITS) addBits(bits);
  }
};
for (const v of [1e-7, 1e-6, 1e20, 1e21]) around(v, 10000);
for (let e = -1074; e <= 1023; e++) around(2 ** e, 40);
for (let e = -323; e <= 308; e++) around(Number(`1e${e}`), 20);

// Short decimals over the whole range: the shortest digits are few.
for (let i = 0; i < 200000; i++) {
  let digits = String(1 + below(9));
  const count = below(17);
  for (let k = 0; k < count; k++) digits += String(below(10));
  const v = Number(`${digits}e${below(641) - 330}`);
  addDouble(i & 1 ? -v : v);
}

// Values as programs compute them: scaled fractions and ratios.
for (let i = 0; i < 100000; i++) {
  switch (i % 4) {
    case 0: addDouble(unit() * 10 ** (below(40) - 20)); break;
    case 1: addDouble((1 + below(100000)) / (1 + below(1000))); break;
    case 2: addDouble((1 + below(1000)) * 0.1 * 10 ** (below(12) - 6)); break;
    default: addDouble(Math.sqrt(1 + below(1000000)) * 2 ** (below(200) - 100)); break;
  }
}

// ---- Texts ----

const WHITE = ['\t', '\n', '\v', '\f', '\r', ' ', '\u00a0', '\u1680', '\u2000', '\u2005', '\u200a',
  '\u2028', '\u2029', '\u202f', '\u205f', '\u3000', '\ufeff'];
const NOT_WHITE = ['\u0085', '\u180e', '\u200b'];
const padding = () => {
  let s = '';
  const n = below(4);
  for (let k = 0; k < n; k++) s += pick(WHITE);
  return s;
};

for (const s of ['', ' ', '42', '+42', '-42', '-0', '+0', '42.', '.5', '.5e2', '4.2E1', '42.0',
  '1_000', '0x', '0X', '0o', '0b', '0x3C', '0X3c', '0o17', '0O17', '0b101', '0B101', '-0x10',
  '+0x10', '0x1.8', '0x1p3', 'inf', 'Infinity', '+Infinity', '-Infinity', 'infinity', 'NaN', 'nan',
  '.', '+', '-', 'e5', '1e', '1e+', '1e-', '6e1', '42U', '00042', '1e400', '-1e400', '1e-400',
  '-1e-400', '\u300060\u3000', ' 60 ', '60\u0085', '\u008560', '\u180e1', '1\u200b', '0.0e99999',
  '1e99999999999999999999', '1e-99999999999999999999', '٣', '１', '1e1.5', '1..2', '--1', '+-1']) {
  addText(s);
}

// What String() writes must read back.
for (let i = 0; i < 100000; i++) {
  let s = String(fromBits(randomBits()));
  if (i % 3 === 0) s = padding() + s + padding();
  addText(s);
}

// Grammar fuzz from pieces of valid and invalid literals.
const PIECES = ['+', '-', '0', '1', '7', '9', '00', '123', '4096', '.', '.', 'e', 'E', 'e+', 'e-',
  '5', '0x', '0X', '0o', '0O', '0b', '0B', 'a', 'f', 'F', 'g', 'Infinity', 'inf', 'NaN', '_', ' ',
  '\u3000', '\u0085', '\u180e', '\u200b', '\ufeff', '\t', '\u00a0', '\u2028', 'U', ',', '٣', '１',
  '\ud800', 'e999', 'e-999', 'e308', 'e-324', '1e400', 'x', 'b', 'o', '8', '2'];
for (let i = 0; i < 100000; i++) {
  let s = '';
  const n = 1 + below(6);
  for (let k = 0; k < n; k++) s += pick(PIECES);
  addText(i & 1 ? padding() + s + padding() : s);
}

// Decimal texts at and beside the exact halfway point between two
// neighbouring doubles, up to hundreds of digits long, and with a far
// digit past 800 that decides the rounding.
for (let i = 0; i < 20000; i++) {
  let bits = randomBits() & ~SIGN;
  if (i % 4 === 0) bits &= 0x000fffffffffffffn; // subnormal
  if (bits >= INF_BITS - 1n) continue;
  const exp = Number((bits >> 52n) & 0x7ffn);
  const frac = bits & 0xfffffffffffffn;
  const m = exp === 0 ? frac : frac | (1n << 52n);
  const e = exp === 0 ? -1074 : exp - 1075;
  const odd = 2n * m + 1n; // halfway point = odd × 2^(e-1)
  let digits;
  let scale; // halfway point = digits × 10^-scale
  if (e - 1 >= 0) {
    digits = (odd << BigInt(e - 1)).toString();
    scale = 0;
  } else {
    scale = 1 - e;
    digits = (odd * 5n ** BigInt(scale)).toString();
  }
  const variant = i % 6;
  if (variant === 0) addText(`${digits}e-${scale}`);
  else if (variant === 1) addText(`${(BigInt(digits) - 1n).toString()}e-${scale}`);
  else if (variant === 2) addText(`${digits}0000001e-${scale + 7}`);
  else if (variant === 3) {
    const z = 900 - digits.length > 0 ? 900 - digits.length : 10;
    addText(`${digits}${'0'.repeat(z)}1e-${scale + z + 1}`);
  } else if (variant === 4) {
    const z = 1000;
    addText(`${digits}${'0'.repeat(z)}e-${scale + z}`);
  } else {
    // Plain notation with the decimal point inside or before the digits.
    const s = scale === 0 ? digits
      : scale >= digits.length ? `0.${'0'.repeat(scale - digits.length)}${digits}`
        : `${digits.slice(0, digits.length - scale)}.${digits.slice(digits.length - scale)}`;
    addText(padding() + s);
  }
}

// Long and near-halfway integers in base 16, 8 and 2.
const HEX = '0123456789abcdefABCDEF';
for (let i = 0; i < 20000; i++) {
  const [prefix, alphabet] = pick([['0x', HEX], ['0X', HEX], ['0o', '01234567'], ['0O', '01234567'],
    ['0b', '01'], ['0B', '01']]);
  let body = '';
  if (i % 2 === 0) {
    const n = 1 + below(300);
    for (let k = 0; k < n; k++) body += pick(alphabet);
  } else if (prefix[1] === 'x' || prefix[1] === 'X') {
    // 1 + 13 hex digits is 53 bits; then a halfway digit, zeros, maybe a far bit.
    body = '1';
    for (let k = 0; k < 13; k++) body += pick(HEX);
    body += pick(['8', '7', '9', '0', 'f']) + '0'.repeat(below(300)) + pick(['', '1', '0']);
  } else {
    let bits = '1';
    for (let k = 0; k < 52; k++) bits += pick('01');
    bits += pick(['1', '0']) + '0'.repeat(below(1100)) + pick(['', '1']);
    if (prefix[1] === 'b' || prefix[1] === 'B') body = bits;
    else body = BigInt('0b' + bits).toString(8);
  }
  if (i % 7 === 0) body = '000' + body;
  addText(i % 5 === 0 ? padding() + prefix + body + padding() : prefix + body);
}

emit(`END ${doubles} ${texts}\n`);
flush();
closeSync(fd);
console.log(`wrote ${doubles} doubles and ${texts} texts to ${out}`);
