// The viewer page as its users meet it: written by pipesim, opened from
// file:// and from a static server in Debian's chromium, headless.
import assert from 'node:assert/strict';
import { createReadStream, existsSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { findChromium, launch, openViewer, pixels, playwright, screenOf, slideTo } from './browser.mjs';
import { drawnRows, folder, missing, nodeModules, readCsv, runOk, sourceDir, trianglesOf } from './support.mjs';

const chromium = findChromium();
const skip = missing('chromium (Debian: chromium) or playwright-core (npm)', chromium && playwright(nodeModules ?? ''));
const golden = (f) => path.join(sourceDir, 'tests/golden', f);
const background = [238, 241, 244];
const isBackground = (rgb) => rgb.every((c, k) => Math.abs(c - background[k]) <= 2);

let browser;
let dir;
before(async () => {
  if (skip) return;
  dir = folder('viewer');
  runOk(dir, ['--steps', '12', '--record-every', '4', '--out', 'conifer']);
  runOk(dir, ['--steps', '4', '--table', 'at4.csv']);
  // A plant without a light block, in the open: no light model runs.
  runOk(dir, ['--plant', golden('young-tree.json'), '--steps', '4', '--out', 'unlit']);
  writeFileSync(path.join(dir, 'stand.csv'), 'plant,x,y\n1,0,0\n2,300,150\n');
  runOk(dir, ['--plant', golden('young-tree.json'), '--plant', golden('shrub.json'), '--params', golden('stand.par'),
    '--params', golden('no-biomass.par'), '--steps', '15', '--stand', 'stand.csv', '--plot', '600,400', '--out', 'stand']);
  browser = await launch(nodeModules, chromium);
});
after(async () => { await browser?.close(); });

const url = (run) => `file://${path.join(dir, run, 'viewer/index.html')}`;

// A pixel at or near a point that is not the page's background.
async function drawnNear(page, point) {
  const around = [];
  for (let dx = -3; dx <= 3; dx += 3) for (let dy = -3; dy <= 3; dy += 3) around.push({ x: point.x + dx, y: point.y + dy });
  return (await pixels(page, around)).some((rgb) => !isBackground(rgb));
}

const mid = (r) => [0, 1, 2].map((k) => (Number(r[['start_x_cm', 'start_y_cm', 'start_z_cm'][k]]) + Number(r[['end_x_cm', 'end_y_cm', 'end_z_cm'][k]])) / 2);

test('the page draws the plant where the table puts it, from file:// and from a static server, with no error', { skip }, async () => {
  const rows = readCsv(path.join(dir, 'conifer/table.csv'));
  const stem = drawnRows(rows).filter((r) => r.axis === '1');
  const top = Math.max(...stem.map((r) => Number(r.end_z_cm)));
  const widest = Math.max(...drawnRows(rows).map((r) => Math.hypot(Number(r.end_x_cm), Number(r.end_y_cm))));
  // A static server on the loopback, as any would serve the folder.
  const server = http.createServer((req, res) => {
    const file = path.join(dir, 'conifer/viewer', decodeURIComponent(new URL(req.url, 'http://x').pathname));
    if (!existsSync(file)) { res.writeHead(404).end(); return; }
    res.writeHead(200, { 'content-type': file.endsWith('.html') ? 'text/html' : 'application/octet-stream' });
    createReadStream(file).pipe(res);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  try {
    for (const where of [url('conifer'), `http://127.0.0.1:${server.address().port}/index.html`]) {
      const { page, problems, state } = await openViewer(browser, where);
      assert.deepEqual(state.steps, [4, 8, 12], where);
      assert.equal(state.step, 12);
      await page.screenshot({ path: path.join(dir, `conifer-${where.startsWith('file') ? 'file' : 'http'}.png`) });
      for (const f of [0.2, 0.5, 0.8]) {
        const at = await screenOf(page, [0, 0, f * top]);
        assert.ok(await drawnNear(page, at), `${where}: nothing drawn on the stem at ${f * top} cm (${at.x}, ${at.y})`);
      }
      // Beside the crown, half its width again away, nothing.
      for (const side of [-1.5, 1.5]) {
        const at = await screenOf(page, [side * widest, 0, top / 2]);
        assert.ok(isBackground((await pixels(page, [at]))[0]), `${where}: drawn beside the crown (${at.x}, ${at.y})`);
      }
      assert.deepEqual(problems, [], where);
      await page.close();
    }
  } finally {
    server.close();
  }
});

test('the slider\'s first and last recorded steps draw the triangles of those steps\' elements', { skip }, async () => {
  const { page, problems, state } = await openViewer(browser, url('conifer'));
  const first = await slideTo(page, 0);
  assert.equal(first.step, 4);
  assert.equal(await page.locator('#stepLabel').textContent(), 'step 4');
  const last = await slideTo(page, 2);
  assert.equal(last.step, 12);
  assert.equal(first.triangles, trianglesOf(readCsv(path.join(dir, 'at4.csv'))));
  assert.equal(last.triangles, trianglesOf(readCsv(path.join(dir, 'conifer/table.csv'))));
  assert.notEqual(first.triangles, last.triangles);
  assert.equal(last.triangles, state.triangles);
  assert.deepEqual(problems, []);
  await page.close();
});

test('a click on the stem shows that element\'s id, diameter and rings as the table has them', { skip }, async () => {
  const { page, problems } = await openViewer(browser, url('conifer'));
  // The last step: a seedling's stem hides in its foliage.
  await slideTo(page, 2);
  const stem = drawnRows(readCsv(path.join(dir, 'conifer/table.csv'))).filter((r) => r.axis === '1');
  // The stem's internodes where no foliage hides them: drawn in the wood's
  // brown, shaded.
  let clicked = 0;
  for (const r of stem) {
    const at = await screenOf(page, mid(r));
    // Wood all round the point, not the edge of a leaf in front of it.
    const around = [[0, 0], [1, 0], [-1, 0], [0, 1], [0, -1]].map(([dx, dy]) => ({ x: at.x + dx, y: at.y + dy }));
    if (!(await pixels(page, around)).every(([red, green, blue]) => red > green + 15 && green > blue)) continue;
    await page.mouse.click(at.x, at.y);
    const box = page.locator('#picked');
    assert.equal(await box.getAttribute('data-element-id'), r.element_id, `stem internode ${r.internode_index}`);
    const text = await box.textContent();
    assert.ok(text.includes(`rings${r.rings}`), text);
    assert.ok(text.includes(`diameter${Number(r.diameter_cm).toPrecision(4)} cm`), text);
    assert.ok(text.includes('plantyoung-conifer (1)'), text);
    if (++clicked === 3) break;
  }
  assert.ok(clicked > 0, 'no stem internode to be seen');
  assert.deepEqual(problems, []);
  await page.close();
});

test('colourings with their legend, light offered only where a light model ran, and the crowns from above', { skip }, async () => {
  const open = await openViewer(browser, url('unlit'));
  assert.equal(await open.page.locator('#colour option[value=light]').evaluate((o) => o.hidden), true);
  await open.page.close();
  const { page, problems } = await openViewer(browser, url('stand'));
  assert.equal(await page.locator('#colour option[value=light]').evaluate((o) => o.hidden), false);
  const plain = await page.screenshot();
  for (const [colouring, title] of [['age', 'age (steps)'], ['diameter', 'diameter (cm)'], ['light', 'light (of the open sky)']]) {
    await page.selectOption('#colour', colouring);
    await page.evaluate(() => window.pipesimViewer.frame());
    assert.equal(await page.locator('#legendTitle').textContent(), title);
    assert.equal(await page.locator('#legend').isVisible(), true);
    assert.ok(!(await page.screenshot()).equals(plain), colouring);
  }
  await page.screenshot({ path: path.join(dir, 'stand-age.png') });
  await page.click('#viewTop');
  const topState = await page.evaluate(() => window.pipesimViewer.frame());
  assert.equal(topState.top, true);
  // One crown outline per plant, each around where the stand file put it.
  assert.deepEqual(Object.keys(topState.crownAreas), ['1', '2']);
  for (const [plant, x, y] of [[1, 0, 0], [2, 300, 150]]) {
    assert.ok(topState.crownAreas[plant] > 0);
    assert.ok(await drawnNear(page, await screenOf(page, [x, y, 0])), `plant ${plant} from above`);
  }
  await page.screenshot({ path: path.join(dir, 'stand-top.png') });
  assert.equal(await page.locator('#scaleLabel').textContent().then((t) => /^\d+(\.\d+)? (m|cm)$/.test(t)), true);
  assert.deepEqual(problems, []);
  await page.close();
});
