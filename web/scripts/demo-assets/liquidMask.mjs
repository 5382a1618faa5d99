// The charm liquid mask: red marks the glass body that holds liquid, a soft rounded field over
// the middle of the texture, clear towards the edges where the charm's metal parts lie.
import { PNG } from "pngjs";

export function charmLiquidMask(size = 2048) {
  const png = new PNG({ width: size, height: size, colorType: 0, inputColorType: 0, inputHasAlpha: false });
  const data = Buffer.alloc(size * size);
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      const u = ((x + 0.5) / size) * 2 - 1;
      const v = ((y + 0.5) / size) * 2 - 1;
      const distance = Math.max(Math.abs(u), Math.abs(v)) * 0.6 + Math.hypot(u, v) * 0.4;
      data[y * size + x] = Math.round(255 * Math.min(1, Math.max(0, (0.82 - distance) / 0.08)));
    }
  }
  png.data = data;
  return new Uint8Array(PNG.sync.write(png, { colorType: 0, inputColorType: 0, inputHasAlpha: false }));
}
