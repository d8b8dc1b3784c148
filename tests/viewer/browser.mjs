// Debian's chromium, headless, driven by playwright-core: the browser the
// viewer tests and docs/make-pictures.sh open the viewer page in.
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import path from 'node:path';

// The chromium on PATH (or PIPEMODEL_CHROMIUM), or null.
export function findChromium() {
  if (process.env.PIPEMODEL_CHROMIUM) return process.env.PIPEMODEL_CHROMIUM;
  try {
    return execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim() || null;
  } catch {
    return null;
  }
}

export function playwright(nodeModules) {
  try {
    return createRequire(path.join(nodeModules, 'x.js'))('playwright-core');
  } catch {
    return null;
  }
}

// A headless browser: no network of its own (this machine's is closed, and
// the page needs none), WebGL drawn by SwiftShader on the CPU. Playwright
// passes --no-sandbox itself, for every user.
export async function launch(nodeModules, executablePath) {
  return playwright(nodeModules).chromium.launch({
    executablePath,
    args: ['--disable-gpu', '--use-angle=swiftshader', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--hide-scrollbars', '--font-render-hinting=none'],
  });
}

// The page at `url` with its console's errors and uncaught exceptions kept
// in `problems`, once its first frame is drawn.
export async function openViewer(browser, url, { width = 900, height = 700 } = {}) {
  const page = await browser.newPage({ viewport: { width, height }, deviceScaleFactor: 1 });
  const problems = [];
  page.on('console', (m) => { if (m.type() === 'error') problems.push(`console: ${m.text()}`); });
  page.on('pageerror', (e) => problems.push(`page: ${e.message}`));
  await page.goto(url);
  const state = await page.evaluate(() => window.pipesimViewer.ready);
  return { page, problems, state };
}

// Moves the year slider as a user does, and waits for the frame it draws.
export async function slideTo(page, index) {
  await page.locator('#step').fill(String(index));
  return page.evaluate(() => window.pipesimViewer.frame());
}

// Where the page draws a point of our own (cm, +z up; the plant's stand
// place included, as table.csv has it).
export async function screenOf(page, [x, y, z]) {
  return page.evaluate(([gx, gy, gz]) => window.pipesimViewer.viewer.project(gx, gy, gz), [x / 100, z / 100, -y / 100]);
}

// The RGB of the drawn canvas at CSS pixels.
export async function pixels(page, points) {
  return page.evaluate((pts) => {
    const source = document.querySelector('#view canvas');
    const copy = document.createElement('canvas');
    copy.width = source.width;
    copy.height = source.height;
    const ctx = copy.getContext('2d');
    ctx.drawImage(source, 0, 0);
    const scale = source.width / source.clientWidth;
    return pts.map(({ x, y }) => Array.from(ctx.getImageData(Math.round(x * scale), Math.round(y * scale), 1, 1).data.slice(0, 3)));
  }, points);
}
