// Reads the data zema-fpdf writes into the view page (format 3) into typed arrays:
// points in file order, block after block; numbers in base64, either as differences of
// whole hundred-thousandths (zigzag LEB128, each from the value a row of `stride` above
// it) or as little-endian 64-bit reals; codes as runs of kinds; labels, numbers and lines
// written only where they differ from what follows from the block.
import { bytesOf } from "../viewer/bytes.js";

export function numbers(packed, count) {
  const out = new Float64Array(count);
  if (packed.deltas === undefined) {
    const bytes = bytesOf(packed.float64);
    out.set(new Float64Array(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + count * 8)));
    return out;
  }
  const bytes = bytesOf(packed.deltas);
  const stride = packed.stride;
  const above = new Float64Array(stride); // whole numbers, exact below 2^53
  // Divided, not multiplied by the scale: n / 1e5 is the double nearest the decimal,
  // as the file's text reads.
  const divisor = Math.round(1 / packed.scale);
  let at = 0;
  for (let i = 0, c = 0; i < count; i++) {
    let byte = bytes[at++];
    let difference;
    if (byte < 0x80) difference = (byte >>> 1) ^ -(byte & 1);
    else {
      // Up to four groups in 28 bits, in integers; past that, in doubles (exact to 53).
      let zigzag = byte & 0x7f;
      let shift = 7;
      do {
        byte = bytes[at++];
        zigzag |= (byte & 0x7f) << shift;
        shift += 7;
      } while (byte & 0x80 && shift < 28);
      if (byte & 0x80) {
        let wide = zigzag;
        for (let scale = 2 ** 28; byte & 0x80; scale *= 128) {
          byte = bytes[at++];
          wide += (byte & 0x7f) * scale;
        }
        difference = wide % 2 === 0 ? wide / 2 : -(wide + 1) / 2;
      } else difference = (zigzag >>> 1) ^ -(zigzag & 1);
    }
    above[c] += difference;
    out[i] = above[c] / divisor;
    if (++c === stride) c = 0;
  }
  if (at !== bytes.length) throw new Error("the page's numbers are cut short or overlong");
  return out;
}

function two(n) {
  return n < 10 && n >= 0 ? `0${n}` : String(n);
}

export function readViewData(data) {
  const p = data.points;
  const count = p.count;
  const block = new Int32Array(count);
  const number = new Int32Array(count);
  const line = new Int32Array(count);
  let i = 0;
  data.blocks.forEach((b, k) => {
    for (let j = 0; j < b.points; j++, i++) {
      block[i] = k;
      number[i] = p.numbers ? p.numbers[i] : j + 1;
      line[i] = p.lines ? p.lines[i] : b.line + j + 1;
    }
  });
  const kind = new Int32Array(count);
  for (let r = 0, at = 0; r < p.kindRuns.length; r += 2) kind.fill(p.kindRuns[r], at, (at += p.kindRuns[r + 1]));
  const labels = new Map(p.labels);
  const s = (k) => data.strings[k] ?? "";
  const position = numbers(p.position, count * 3);
  const axis = numbers(p.axis, count * 3);
  // Read: their text would stay in the heap as long as the page, for nothing.
  p.position = p.axis = null;
  return {
    count,
    block,
    number,
    line,
    kind,
    kinds: p.kinds,
    position,
    axis,
    process: (i) => s(p.kinds[kind[i]][0]),
    additional: (i) => s(p.kinds[kind[i]][1]),
    fastener: (i) => s(p.kinds[kind[i]][2]),
    fastenerIndex: (i) => p.kinds[kind[i]][2],
    grip: (i) => s(p.kinds[kind[i]][3]),
    label: (i) => labels.get(i) ?? `${data.blocks[block[i]].route}_${two(number[i])}`,
    string: s,
  };
}
