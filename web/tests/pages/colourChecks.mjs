// Colour checks of a shown page in every theme: text contrast, chosen toggles set apart, buttons in
// the theme's own look with the main action set apart, and a visible hover.
import assert from "node:assert/strict";

/** In the page: the colour helpers of the checks below, as `window.colourKit`, with transitions off. */
function installColourKit() {
  // The colours a theme settles on, not a frame of a colour transition or of a page's fade-in.
  if (!document.getElementById("no-transitions")) {
    const settled = "* { transition: none !important; animation: none !important; }";
    document.head.append(Object.assign(document.createElement("style"), { id: "no-transitions", textContent: settled }));
  }
  const canvas = document.createElement("canvas").getContext("2d");
  // Any CSS colour as [r, g, b, a] in 0 … 1, through the canvas's own colour parser.
  const rgba = (colour) => {
    canvas.clearRect(0, 0, 1, 1);
    canvas.fillStyle = "#00000000";
    canvas.fillStyle = colour;
    canvas.fillRect(0, 0, 1, 1);
    // The pixel comes back unpremultiplied.
    const [r, g, b, a] = canvas.getImageData(0, 0, 1, 1).data;
    return a === 0 ? [0, 0, 0, 0] : [r / 255, g / 255, b / 255, a / 255];
  };
  const over = (top, below) => [0, 1, 2].map((i) => top[i] * top[3] + below[i] * (1 - top[3])).concat(1);
  const luminance = (c) => {
    const [r, g, b] = c.slice(0, 3).map((v) => (v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4));
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const ratio = (a, b) => {
    const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
    return (hi + 0.05) / (lo + 0.05);
  };
  const STOP = /(?:rgba?|hsla?|color)\([^)]*\)|#[0-9a-f]{3,8}\b|transparent/gi;
  // Every colour that can lie beneath an element's content: background colours and gradient stops
  // of the element and its ancestors.
  function beneath(element) {
    const chain = [];
    for (let at = element; at; at = at.parentElement) chain.unshift(at);
    let candidates = [[1, 1, 1, 1]];
    for (const node of chain) {
      const style = getComputedStyle(node);
      const colour = rgba(style.backgroundColor);
      if (colour[3] > 0) candidates = candidates.map((below) => over(colour, below));
      const stops = style.backgroundImage.includes("gradient") ? style.backgroundImage.match(STOP) ?? [] : [];
      if (stops.length > 0) candidates = candidates.flatMap((below) => stops.map((stop) => over(rgba(stop), below)));
      candidates = [...new Map(candidates.map((c) => [c.map((v) => v.toFixed(3)).join(), c])).values()];
    }
    return candidates;
  }
  window.colourKit = { rgba, over, ratio, beneath };
}

/**
 * In the page: for each selector, the lowest contrast of its elements' text against every colour
 * that can lie beneath it, with the text faded by its own and its ancestors' opacity, and the text
 * that had it. A selector ending in "::placeholder" measures the placeholders of empty fields.
 * Disabled controls need not reach it.
 */
function textContrasts({ theme, selectors }) {
  document.documentElement.dataset.theme = theme;
  const { rgba, over, ratio, beneath } = window.colourKit;
  const opacity = (element) => (element ? Number(getComputedStyle(element).opacity) * opacity(element.parentElement) : 1);
  return selectors.map((selector) => {
    const [fields, pseudo] = selector.split(/(?=::placeholder$)/);
    let worst = Infinity;
    let worstText = "";
    for (const element of document.querySelectorAll(fields)) {
      const text = pseudo ? (element.value === "" ? element.placeholder : "") : element.textContent;
      if (!element.checkVisibility() || (text.trim() === "" && (pseudo || element.tagName !== "INPUT"))) continue;
      if (element.closest(":disabled")) continue;
      const ink = rgba(getComputedStyle(element, pseudo).color);
      ink[3] *= opacity(element);
      for (const below of beneath(element)) {
        const contrast = ratio(over(ink, below), below);
        if (contrast < worst) [worst, worstText] = [contrast, text.trim().slice(0, 40)];
      }
    }
    return [selector, Math.round(worst * 100) / 100, worstText];
  });
}

/**
 * In the page: for each toggle group, how far its chosen control stands from an unchosen one, as
 * the larger contrast of their fills and of their borders, with the controls' texts.
 */
function chosenContrasts({ theme, groups }) {
  document.documentElement.dataset.theme = theme;
  const { rgba, over, ratio, beneath } = window.colourKit;
  const look = (control) => {
    const fill = beneath(control)[0];
    const style = getComputedStyle(control);
    return { fill, border: Number.parseFloat(style.borderTopWidth) > 0 ? over(rgba(style.borderTopColor), fill) : fill };
  };
  const CHOSEN = ':is([aria-pressed="true"], [aria-selected="true"])';
  const first = (selector) => [...document.querySelectorAll(selector)].find((control) => control.checkVisibility());
  return groups.map((group) => {
    const [chosen, other] = [first(`${group} ${CHOSEN}`), first(`${group} :is(button, [role="tab"]):not(${CHOSEN})`)];
    if (!chosen || !other) return [group, 0, "a chosen and an unchosen control"];
    const [a, b] = [look(chosen), look(other)];
    const contrast = Math.max(ratio(a.fill, b.fill), ratio(a.border, b.border));
    return [group, Math.round(contrast * 100) / 100, `${chosen.textContent.trim()} / ${other.textContent.trim()}`];
  });
}

/**
 * In the page: the buttons of `scope` (and the links drawn as a main action) that still show a part
 * of the browser's own button look, and how far the one named `main` stands from each other one
 * (the contrast of their fills).
 */
function buttonLooks({ theme, scope, main }) {
  document.documentElement.dataset.theme = theme;
  const { rgba, ratio, beneath } = window.colourKit;
  // The browser's own button: the page's style sheets do not reach into a shadow root.
  const host = document.body.appendChild(document.createElement("div"));
  const bare = getComputedStyle(host.attachShadow({ mode: "open" }).appendChild(document.createElement("button")));
  const browserLook = { fill: bare.backgroundColor, border: bare.borderTopColor };
  const buttons = [...document.querySelectorAll(scope)].flatMap((root) => [...root.querySelectorAll("button, a.primary-button")]);
  const shown = buttons.filter((button) => button.checkVisibility());
  const name = (button) => (button.getAttribute("aria-label") ?? button.textContent).trim();
  const browserLike = shown.flatMap((button) => {
    const style = getComputedStyle(button);
    const sides = ["Top", "Right", "Bottom", "Left"].map((side) => style[`border${side}Style`]);
    const faults = [
      sides.some((look) => look === "outset" || look === "inset") && `border ${sides.join(" ")}`,
      style.backgroundColor === browserLook.fill && `fill ${style.backgroundColor}`,
      Number.parseFloat(style.borderTopWidth) > 0 && style.borderTopColor === browserLook.border && `border colour ${style.borderTopColor}`,
    ].filter(Boolean);
    return faults.length > 0 ? [`${name(button)}: ${faults.join(", ")}`] : [];
  });
  host.remove();
  const mainButton = shown.find((button) => name(button) === main);
  const fill = (button) => beneath(button)[0];
  const apart = mainButton
    ? shown.filter((button) => button !== mainButton).map((button) => [name(button), Math.round(ratio(fill(mainButton), fill(button)) * 100) / 100])
    : [[`no shown button “${main}”`, 0]];
  return { count: shown.length, browserLike, apart };
}

/**
 * Every theme draws each button of `scope` in its own look, never the browser's (raised border, grey
 * fill), and sets the main action apart from the others at 3:1 at least.
 */
export async function expectThemedButtons(page, scope, main) {
  await page.evaluate(installColourKit);
  await page.mouse.move(0, 0);
  for (const theme of ["purple", "dark", "white", "night", "pink"]) {
    const { count, browserLike, apart } = await page.evaluate(buttonLooks, { theme, scope, main });
    assert.ok(count > 0, `${theme}: no button in ${scope}`);
    assert.deepEqual(browserLike, [], `${theme}: ${scope}`);
    if (main) assert.deepEqual(apart.filter(([, contrast]) => contrast < 3), [], `${theme}: ${scope} ${JSON.stringify(apart)}`);
  }
}

/** Every theme sets a chosen toggle apart from the others at 3:1 at least (WCAG AA for control states). */
export async function expectChosenShown(page, groups) {
  await page.evaluate(installColourKit);
  await page.mouse.move(0, 0);
  for (const theme of ["purple", "dark", "white", "night", "pink"]) {
    const shown = await page.evaluate(chosenContrasts, { theme, groups });
    assert.deepEqual(shown.filter(([, contrast]) => contrast < 3), [], `${theme}: ${JSON.stringify(shown)}`);
  }
}

// How far a button's look moves under the pointer in the faintest of the re-coloured themes (pink's
// fill): less than that shows no change at all.
const HOVER_BAR = 1.18;

/**
 * Every theme changes the first plain (enabled, unchosen) button that `selector` finds under the
 * pointer at least as much as the faintest theme does: the larger contrast of its fill and of its
 * text before and after.
 */
export async function expectHoverShown(page, selector) {
  await page.evaluate(installColourKit);
  const button = page.locator(`${selector}:not(:disabled, [aria-pressed="true"], [aria-selected="true"])`).first();
  const look = (theme) =>
    button.evaluate((element, name) => {
      document.documentElement.dataset.theme = name;
      const { rgba, over, beneath } = window.colourKit;
      const fill = beneath(element)[0];
      return { fill, ink: over(rgba(getComputedStyle(element).color), fill) };
    }, theme);
  const shown = [];
  for (const theme of ["purple", "dark", "white", "night", "pink"]) {
    await page.mouse.move(0, 0);
    const rest = await look(theme);
    await button.hover();
    const hovered = await look(theme);
    const contrast = await page.evaluate(
      ([a, b]) => Math.max(window.colourKit.ratio(a.fill, b.fill), window.colourKit.ratio(a.ink, b.ink)),
      [rest, hovered],
    );
    shown.push([theme, Math.round(contrast * 1000) / 1000]);
  }
  await page.mouse.move(0, 0);
  assert.deepEqual(shown.filter(([, contrast]) => contrast < HOVER_BAR), [], `${selector} under the pointer: ${JSON.stringify(shown)}`);
}

/** Every theme keeps the text of the selected elements readable on what lies beneath it (WCAG AA, 4.5:1). */
export async function expectReadable(page, selectors) {
  await page.evaluate(installColourKit);
  for (const theme of ["purple", "dark", "white", "night", "pink"]) {
    const worst = await page.evaluate(textContrasts, { theme, selectors });
    const unreadable = worst.filter(([, ratio]) => ratio < 4.5);
    assert.deepEqual(unreadable, [], `${theme}: ${JSON.stringify(worst)}`);
  }
}
