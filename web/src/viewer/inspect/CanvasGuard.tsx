// What a 3D view shows instead of its canvas when the page cannot draw: no WebGL at all, or a
// failure while the canvas renders.
import { Component, type ReactNode } from "react";

let webglKnown: boolean | null = null;

/** Whether the page can create a WebGL context (asked once per page). */
export function hasWebGL(): boolean {
  if (webglKnown !== null) return webglKnown;
  try {
    const canvas = document.createElement("canvas");
    const context = canvas.getContext("webgl2") ?? canvas.getContext("webgl");
    webglKnown = !!context;
    (context as WebGL2RenderingContext | null)?.getExtension("WEBGL_lose_context")?.loseContext();
  } catch {
    webglKnown = false;
  }
  return webglKnown;
}

interface GuardProps {
  fallback: ReactNode;
  children: ReactNode;
}

export class CanvasGuard extends Component<GuardProps, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError() {
    return { failed: true };
  }

  componentDidCatch(error: unknown) {
    console.warn(error);
  }

  render() {
    return this.state.failed ? this.props.fallback : this.props.children;
  }
}
