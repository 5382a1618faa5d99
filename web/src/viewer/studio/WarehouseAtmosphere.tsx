// The light-haze overlay of the inspect studio; its motion lives in the style sheet.

const HALO = "warehouse-halo";
const SHAFT = "warehouse-shaft";

type Ellipse = [fill: string, cx: number, cy: number, rx: number, ry: number];

const GROUPS: [className: string, ellipses: Ellipse[]][] = [
  ["warehouse-light warehouse-light-near", [[HALO, 836, 91, 137, 39], [SHAFT, 836, 176, 89, 99]]],
  ["warehouse-light warehouse-light-middle", [[HALO, 836, 208, 96, 28], [SHAFT, 836, 276, 64, 79]]],
  ["warehouse-light warehouse-light-far", [[HALO, 836, 279, 72, 22], [HALO, 836, 326, 58, 17], [HALO, 836, 357, 44, 13]]],
  ["warehouse-air", [[SHAFT, 835, 472, 90, 220]]],
];

export function WarehouseAtmosphere({ reduced }: { reduced?: boolean }) {
  return (
    <svg
      className="warehouse-atmosphere"
      viewBox="0 0 1672 941"
      preserveAspectRatio="xMidYMid slice"
      aria-hidden="true"
      data-still={reduced ? "" : undefined}
    >
      <defs>
        <radialGradient id={HALO}>
          <stop offset="0" stopColor="#e3efff" stopOpacity="0.22" />
          <stop offset="0.24" stopColor="#b7d8ff" stopOpacity="0.13" />
          <stop offset="1" stopColor="#9dc7f3" stopOpacity="0" />
        </radialGradient>
        <radialGradient id={SHAFT}>
          <stop offset="0" stopColor="#b1d5ff" stopOpacity="0.075" />
          <stop offset="1" stopColor="#a2d0ff" stopOpacity="0" />
        </radialGradient>
      </defs>
      {GROUPS.map(([className, ellipses]) => (
        <g key={className} className={className}>
          {ellipses.map(([fill, cx, cy, rx, ry]) => (
            <ellipse key={`${cx}-${cy}`} cx={cx} cy={cy} rx={rx} ry={ry} fill={`url(#${fill})`} />
          ))}
        </g>
      ))}
    </svg>
  );
}
