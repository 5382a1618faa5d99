export const BRAND_ICON = "/brand/velmora-app-icon.svg?v=2";

export function BrandMark({ className = "velmora-mark" }: { className?: string }) {
  return <img src={BRAND_ICON} width={28} height={28} alt="" className={className} draggable={false} />;
}
