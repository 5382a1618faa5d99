// Keeps the stage's frame loop at most one frame ahead of the GPU. A loop that hands over a new
// frame on every animation frame while the GPU still draws the last ones builds a queue, and every
// page update (a typed letter included) is shown only after that queue: input seems to lag.
export interface GpuPacer {
  /** False while the last submitted frame is still being drawn: skip this animation frame. */
  ready: () => boolean;
  /** Marks the end of a frame's draw calls. */
  submitted: () => void;
  dispose: () => void;
}

export function gpuPacer(gl: WebGLRenderingContext | WebGL2RenderingContext): GpuPacer {
  // WebGL 1 has no fences: nothing to wait for.
  if (!("fenceSync" in gl)) return { ready: () => true, submitted: () => {}, dispose: () => {} };
  let fence: WebGLSync | null = null;
  const drop = () => {
    if (fence) gl.deleteSync(fence);
    fence = null;
  };
  return {
    ready: () => {
      if (!fence) return true;
      // A lost context answers nothing: never hold the loop on it.
      const status = gl.getSyncParameter(fence, gl.SYNC_STATUS);
      if (status !== null && status !== gl.SIGNALED) return false;
      drop();
      return true;
    },
    submitted: () => {
      drop();
      fence = gl.fenceSync(gl.SYNC_GPU_COMMANDS_COMPLETE, 0);
      // Without a flush the fence may wait in the command buffer until the next frame.
      gl.flush();
    },
    dispose: drop,
  };
}
