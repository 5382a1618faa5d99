// Text edits of three.js shader sources next to named chunks. A missing chunk is an error: a
// silently skipped edit would draw a model without its finish.

export class MissingShaderChunk extends Error {
  constructor(readonly chunk: string) {
    super(`The shader chunk ${chunk} is missing`);
  }
}

export function insertAfter(source: string, chunk: string, code: string): string {
  return replaceChunk(source, chunk, `${chunk}\n${code}`);
}

export function replaceChunk(source: string, chunk: string, code: string): string {
  const at = source.indexOf(chunk);
  if (at < 0) throw new MissingShaderChunk(chunk);
  return source.slice(0, at) + code + source.slice(at + chunk.length);
}
