// Compares colours as the screen draws them: the engine may report lab(), oklab() or rgb() for the same colour.
import type { Locator, Page } from 'playwright-core';

export type Rgba = [number, number, number, number];

/** Each CSS colour painted on a canvas and read back as 8-bit RGBA. */
export function paint(page: Page, colours: string[]): Promise<Rgba[]> {
  return page.evaluate((list) => {
    const canvas = document.createElement('canvas');
    canvas.width = canvas.height = 1;
    const ctx = canvas.getContext('2d', { willReadFrequently: true })!;
    return list.map((colour) => {
      ctx.clearRect(0, 0, 1, 1);
      ctx.fillStyle = colour;
      ctx.fillRect(0, 0, 1, 1);
      return [...ctx.getImageData(0, 0, 1, 1).data] as [number, number, number, number];
    });
  }, colours);
}

/** Asserts each actual colour paints like its expected colour (within one step of rounding). */
export async function expectSameColours(page: Page, actual: string[], expected: string[]): Promise<void> {
  const [a, e] = [await paint(page, actual), await paint(page, expected)];
  const far = a.some((rgba, i) => rgba.some((v, c) => Math.abs(v - e[i][c]) > 1));
  if (far || a.length !== e.length) {
    throw new Error(`colours differ:\n actual   ${JSON.stringify(actual)} → ${JSON.stringify(a)}\n expected ${JSON.stringify(expected)} → ${JSON.stringify(e)}`);
  }
}

export interface ShadowLayer {
  colour: string;
  /** Offsets, blur and spread as computed, e.g. "0px 20px 25px -5px" (with "inset" when inset). */
  geometry: string;
}

/** The visible layers of an element's computed box-shadow (the fully transparent placeholders dropped). */
export async function shadowLayers(target: Locator): Promise<ShadowLayer[]> {
  const value = await target.evaluate((el) => getComputedStyle(el).boxShadow);
  if (value === 'none') return [];
  const layers: string[] = [];
  let depth = 0;
  let start = 0;
  for (let i = 0; i < value.length; i++) {
    if (value[i] === '(') depth++;
    else if (value[i] === ')') depth--;
    else if (value[i] === ',' && depth === 0) {
      layers.push(value.slice(start, i).trim());
      start = i + 1;
    }
  }
  layers.push(value.slice(start).trim());
  return layers
    .map((layer) => {
      const close = layer.lastIndexOf(')');
      return { colour: layer.slice(0, close + 1), geometry: layer.slice(close + 1).trim() };
    })
    .filter((l) => !(l.colour === 'rgba(0, 0, 0, 0)' && l.geometry === '0px 0px 0px 0px'));
}
