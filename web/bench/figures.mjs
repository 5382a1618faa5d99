// Figures the benches print: the median of the runs, and milliseconds to one decimal.
export const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
export const fixed = (value) => Number(value.toFixed(1));
