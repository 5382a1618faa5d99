declare module "virtual:velmora-sticker-lists" {
  export const tournament: number[];
  export const teams: number[];
  export const autographs: number[];
}
