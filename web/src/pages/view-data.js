// Reads the data zema-fpdf writes into the view page (format 3) into typed arrays:
// points in file order, block after block; numbers in base64, either as differences of
// whole hundred-thousandths (zigzag LEB128, each from the value a row of `stride` above
// it) or as little-endian 64-bit reals; codes as runs of kinds; labels, numbers and lines
// written only where they differ from what follows from the block.
function bytesOf(base64) {
  if (Uint8Array.fromBase64) return Uint8Array.fromBase64(base64);
  const text = atob(base64);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return bytes;
}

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
  for (let i = 0, c = 0; i < count; i++, c = c + 1 === stride ? 0 : c + 1) {
    let byte = bytes[at++];
    let zigzag = byte & 0x7f;
    // Four groups in 28 bits; past that, by multiplication (a double holds 53).
    for (let shift = 7; byte & 0x80 && shift < 28; shift += 7) {
      byte = bytes[at++];
      zigzag |= (byte & 0x7f) << shift;
    }
    for (let scale = 2 ** 28; byte & 0x80; scale *= 128) {
      byte = bytes[at++];
      zigzag += (byte & 0x7f) * scale;
    }
    above[c] += zigzag % 2 === 0 ? zigzag / 2 : -(zigzag + 1) / 2;
    out[i] = above[c] / divisor;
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
  return {
    count,
    block,
    number,
    line,
    kind,
    kinds: p.kinds,
    position: numbers(p.position, count * 3),
    axis: numbers(p.axis, count * 3),
    process: (i) => s(p.kinds[kind[i]][0]),
    additional: (i) => s(p.kinds[kind[i]][1]),
    fastener: (i) => s(p.kinds[kind[i]][2]),
    fastenerIndex: (i) => p.kinds[kind[i]][2],
    grip: (i) => s(p.kinds[kind[i]][3]),
    label: (i) => labels.get(i) ?? `${data.blocks[block[i]].route}_${two(number[i])}`,
    string: s,
  };
}
