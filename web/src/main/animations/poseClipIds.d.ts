declare module "virtual:velmora-pose-clips" {
  export const poseClipIds: string[];
}
