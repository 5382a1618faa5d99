// The seeded generator behind pattern placement: the minimal standard generator with a
// Bays–Durham shuffle table, so a seed gives the same placement as the game.

const MULTIPLIER = 16807;
const MODULUS = 2147483647;
const TABLE_SIZE = 32;
const DIVISOR = 1 + Math.floor((MODULUS - 1) / TABLE_SIZE);
const LARGEST = 1 - 1.2e-7;

export class PatternRandom {
  private state: number;
  private readonly table: number[] = new Array<number>(TABLE_SIZE).fill(0);
  private last: number;

  constructor(seed: number) {
    this.state = Math.max(1, Math.trunc(Number.isFinite(seed) ? seed : 0));
    for (let j = TABLE_SIZE + 7; j >= 0; j--) {
      this.step();
      if (j < TABLE_SIZE) this.table[j] = this.state;
    }
    this.last = this.table[0];
  }

  // state < 2^31 and the multiplier < 2^15, so the product stays exact in a double.
  private step(): number {
    this.state = (this.state * MULTIPLIER) % MODULUS;
    return this.state;
  }

  /** The next number in 0 … 1 (never 1). */
  next(): number {
    const j = Math.floor(this.last / DIVISOR);
    this.last = this.table[j];
    this.table[j] = this.step();
    return Math.min(Math.fround(this.last / MODULUS), LARGEST);
  }
}
