// The program's own line icons on a 24 x 24 grid. Secondary strokes carry `s` (0.6 opacity).
import type { SVGProps } from "react";

type Stroke = string | { d: string; s?: number };
interface IconDrawing {
  paths: Stroke[];
  filled?: boolean;
}

const ICONS = {
  view3d: { paths: ["M12 3 20 7.5v9L12 21l-8-4.5v-9z", { d: "M4 7.5 12 12l8-4.5M12 12v9", s: 0.6 }] },
  catalog: { paths: ["m12 4 8.5 4.5L12 13 3.5 8.5z", { d: "m3.5 12.5 8.5 4.5 8.5-4.5M3.5 16.5 12 21l8.5-4.5", s: 0.6 }] },
  settings: { paths: ["M4 8h16M4 16h16", { d: "m9 5.5 2.5 2.5L9 10.5 6.5 8zm6 8 2.5 2.5-2.5 2.5-2.5-2.5z", s: 0.6 }] },
  sliders: { paths: ["M6 4v16M12 4v16M18 4v16", { d: "M4 9h4M10 15h4M16 7h4", s: 0.6 }] },
  star: { paths: ["m12 3.5 2.6 5.4 5.9.8-4.3 4.1 1 5.9L12 17l-5.2 2.7 1-5.9-4.3-4.1 5.9-.8z"] },
  bookmark: { paths: ["M6.5 3.5h11v17L12 16.5l-5.5 4z"] },
  bookmarkPlus: { paths: ["M6.5 3.5h11v17L12 16.5l-5.5 4z", { d: "M12 7.5v5M9.5 10h5", s: 0.6 }] },
  camera: { paths: ["M3.5 8h4l1.5-2.5h6L16.5 8h4v11h-17z", { d: "M12 10a3.2 3.2 0 1 0 0 6.4A3.2 3.2 0 0 0 12 10z", s: 0.6 }] },
  eye: { paths: ["M2.5 12S6 5.5 12 5.5 21.5 12 21.5 12 18 18.5 12 18.5 2.5 12 2.5 12z", { d: "M12 9a3 3 0 1 0 0 6 3 3 0 0 0 0-6z", s: 0.6 }] },
  glove: { paths: ["M7 21v-5.5L4.5 12V8.5a1.5 1.5 0 0 1 3 0V5a1.5 1.5 0 0 1 3 0v-.5a1.5 1.5 0 0 1 3 0V5a1.5 1.5 0 0 1 3 0v9l-1.5 2v5", { d: "M7 18h9", s: 0.6 }] },
  blades: { paths: ["M4 4l10 10M20 4 10 14", { d: "m14 14 2 4 4 2-2-4zm-4 0-2 4-4 2 2-4z", s: 0.6 }] },
  film: { paths: ["M3.5 4.5h17v15h-17z", { d: "M7.5 4.5v15M16.5 4.5v15M3.5 9h4M3.5 15h4M16.5 9h4M16.5 15h4", s: 0.6 }] },
  play: { paths: ["M7 4.5v15l12-7.5z"], filled: true },
  pause: { paths: ["M6.5 4.5h4v15h-4zM13.5 4.5h4v15h-4z"], filled: true },
  stop: { paths: ["M6 6h12v12H6z"], filled: true },
  loop: { paths: ["M17 3.5 20 6.5 17 9.5M20 6.5H8a4 4 0 0 0-4 4v1", { d: "M7 20.5 4 17.5l3-3M4 17.5h12a4 4 0 0 0 4-4v-1", s: 0.6 }] },
  reset: { paths: ["M4 12a8 8 0 1 0 2.4-5.7L4 8.5", { d: "M4 4v4.5h4.5", s: 0.6 }] },
  refresh: { paths: ["M20 12a8 8 0 0 1-14.3 4.9M4 12a8 8 0 0 1 14.3-4.9", { d: "M18.5 3v4.5H14M5.5 21v-4.5H10", s: 0.6 }] },
  expand: { paths: ["M14.5 3.5h6v6M9.5 20.5h-6v-6", { d: "m20.5 3.5-6.5 6.5M3.5 20.5l6.5-6.5", s: 0.6 }] },
  collapse: { paths: ["M20.5 9.5h-6v-6M3.5 14.5h6v6", { d: "m14.5 9.5 6-6M9.5 14.5l-6 6", s: 0.6 }] },
  search: { paths: ["M10.5 4a6.5 6.5 0 1 0 0 13 6.5 6.5 0 0 0 0-13z", { d: "m15.5 15.5 5 5", s: 0.6 }] },
  help: { paths: ["M12 3.5a8.5 8.5 0 1 0 0 17 8.5 8.5 0 0 0 0-17z", { d: "M9.5 9.5a2.5 2.5 0 1 1 3.5 2.3c-.7.3-1 .9-1 1.7M12 16.5v.5", s: 0.6 }] },
  list: { paths: ["M9 6.5h11M9 12h11M9 17.5h11", { d: "M4.5 6.5h.5M4.5 12h.5M4.5 17.5h.5", s: 0.6 }] },
  download: { paths: ["M12 3.5v11M7.5 10l4.5 4.5 4.5-4.5", { d: "M4 16.5v4h16v-4", s: 0.6 }] },
  folder: { paths: ["M3.5 6.5a1 1 0 0 1 1-1h5l2 2.5h8a1 1 0 0 1 1 1v9.5a1 1 0 0 1-1 1h-15a1 1 0 0 1-1-1z", { d: "M3.5 10.5h17", s: 0.6 }] },
  drive: { paths: ["M3.5 13.5 6 5.5h12l2.5 8v5h-17z", { d: "M3.5 13.5h17M16.5 16h.5", s: 0.6 }] },
  signal: { paths: ["M5 19.5v-3M10 19.5v-7M15 19.5v-11", { d: "M20 19.5v-15", s: 0.6 }] },
  spinner: { paths: [{ d: "M12 3.5a8.5 8.5 0 1 0 0 17 8.5 8.5 0 0 0 0-17z", s: 0.3 }, "M12 3.5a8.5 8.5 0 1 1-8.5 8.5"] },
  case: { paths: ["M3.5 8.5h17v11h-17z", { d: "M8.5 8.5v-3h7v3M3.5 13h17M11 13v2h2v-2", s: 0.6 }] },
  egg: { paths: ["M12 3.5c3.5 0 6.5 6 6.5 10a6.5 6.5 0 0 1-13 0c0-4 3-10 6.5-10z", { d: "m8 13 2 1.5L12 13l2 1.5 2-1.5", s: 0.6 }] },
  noImage: { paths: ["M4 4.5h16v15H4z", { d: "m4 15 5-4.5 4 4 2.5-2 4.5 4M3 3l18 18", s: 0.6 }] },
  sticker: { paths: ["M4.5 4.5h15v9l-6 6h-9z", { d: "M19.5 13.5h-6v6", s: 0.6 }] },
  link: { paths: ["M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7L11.5 6.8", { d: "M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1.5-1.5", s: 0.6 }] },
  monitorCheck: { paths: ["M3.5 4.5h17v11.5h-17z", { d: "M9 20h6M12 16v4m-3-10 2 2 4-4", s: 0.6 }] },
  arrowBack: { paths: ["M19.5 12h-15M10.5 6l-6 6 6 6"] },
  chevronRight: { paths: ["m9.5 5.5 6.5 6.5-6.5 6.5"] },
  chevronDown: { paths: ["m5.5 9.5 6.5 6.5 6.5-6.5"] },
  check: { paths: ["m4.5 12.5 5 5 10-11"] },
  squares: { paths: ["M8 8h12v12H8z", { d: "M16 8V4H4v12h4", s: 0.6 }] },
  share: { paths: ["M12 14.5v-11M8 7.5l4-4 4 4", { d: "M6.5 10.5h-2v10h15v-10h-2", s: 0.6 }] },
  square: { paths: ["M5.5 5.5h13v13h-13z"] },
  line: { paths: ["M5.5 12h13"] },
  cross: { paths: ["m6 6 12 12M18 6 6 18"] },
  bin: { paths: ["M4.5 6.5h15M9.5 6.5v-2h5v2M6.5 6.5l1 13.5h9l1-13.5", { d: "M10.5 10v6.5M13.5 10v6.5", s: 0.6 }] },
} satisfies Record<string, IconDrawing>;

export type IconName = keyof typeof ICONS;
export const ICON_NAMES = Object.keys(ICONS) as IconName[];

export interface IconProps extends Omit<SVGProps<SVGSVGElement>, "name"> {
  name: IconName;
  size?: number;
  strokeWidth?: number;
}

export function Icon({ name, size = 24, strokeWidth = 1.65, ...rest }: IconProps) {
  const drawing: IconDrawing = ICONS[name];
  const filled = drawing.filled === true;
  return (
    <svg
      xmlns="http://www.w3.org/2000/svg"
      viewBox="0 0 24 24"
      width={size}
      height={size}
      fill={filled ? "currentColor" : "none"}
      stroke={filled ? "none" : "currentColor"}
      strokeWidth={strokeWidth}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
      data-icon={name}
      {...rest}
    >
      {drawing.paths.map((path, index) =>
        typeof path === "string" ? (
          <path key={index} d={path} />
        ) : (
          <path key={index} d={path.d} opacity={path.s ?? 0.6} />
        ),
      )}
    </svg>
  );
}

export type ItemCategoryIcon = "view3d" | "glove" | "blades" | "case" | "egg" | "sticker" | "noImage";

/** Stand-in for an item picture that is missing or failed to load. */
export function PlaceholderIcon({ name, ...rest }: Omit<IconProps, "name"> & { name: ItemCategoryIcon }) {
  return <Icon name={name} size={32} strokeWidth={1.25} {...rest} />;
}
