// viewer_first_frame.mjs VIEWER_DIR [ROUNDS]: opens a viewer page from
// file:// in headless chromium (as the viewer tests do) and prints, per
// round, the time from the page's request to its first frame drawn, and the
// page's own count from its script's start (the scene decoded, parsed,
// prepared and drawn). NODE_MODULES: PIPEMODEL_NODE_MODULES.
import path from 'node:path';

import { findChromium, launch } from '../tests/viewer/browser.mjs';

const [dir, rounds = '3'] = process.argv.slice(2);
const browser = await launch(process.env.PIPEMODEL_NODE_MODULES, findChromium());
try {
  for (let i = 0; i < Number(rounds); ++i) {
    const page = await browser.newPage({ viewport: { width: 900, height: 700 } });
    const t0 = performance.now();
    await page.goto(`file://${path.resolve(dir)}/index.html`);
    const state = await page.evaluate(() => window.pipesimViewer.ready);
    const wall = performance.now() - t0;
    const t = state.timings;
    const s = (ms) => (ms / 1000).toFixed(2);
    console.log(`first frame ${s(wall)} s after the request (page: script ${s(t.script)}, decoded ${s(t.decoded)}, parsed ${s(t.parsed)}, prepared ${s(t.prepared)}, drawn ${s(t.frame)} s), ` +
      `${state.elements} elements, ${state.triangles} triangles, ${state.drawCalls} draw calls`);
    await page.close();
  }
} finally {
  await browser.close();
}
