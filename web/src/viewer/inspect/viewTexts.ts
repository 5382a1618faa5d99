// Texts of the inspect views, as Russian and English pairs.
export type TextPair = [string, string];

export const SCENE_LABEL: TextPair = [
  "3D-сцена. Стрелки вращают модель, плюс и минус изменяют масштаб.",
  "3D scene. Use the arrow keys to rotate and plus or minus to zoom.",
];
export const NO_WEBGL: TextPair = ["WebGL недоступен.", "WebGL is unavailable."];
// The English half is ours: the demo view's failure text has no English original.
export const DEMO_UNAVAILABLE: TextPair = ["3D-сцена недоступна. Проверьте поддержку WebGL.", "3D scene unavailable. Check WebGL support."];
export const DEMO_FILES_UNAVAILABLE: TextPair = [
  "Не удалось загрузить файлы демонстрационной модели. Проверьте подключение и повторите.",
  "The demo model's files could not be loaded. Check your connection and retry.",
];
