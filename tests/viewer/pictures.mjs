// pictures.mjs PIPESIM OUT_DIR: the viewer page's pictures of docs/viewing.md,
// taken in the browser the viewer tests use (tests/viewer/browser.mjs): the
// built-in conifer at 10, 30 and 60 steps, a stand of four in 3D and from
// above. docs/make-pictures.sh runs it.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawnSync } from 'node:child_process';

import { findChromium, launch, openViewer, slideTo } from './browser.mjs';

const [pipesim, out] = process.argv.slice(2);
const nodeModules = process.env.PIPEMODEL_NODE_MODULES;
const data = path.join(path.dirname(new URL(import.meta.url).pathname), '../../data');
const work = mkdtempSync(path.join(os.tmpdir(), 'viewer-pictures-'));

function pipesimRun(args) {
  const r = spawnSync(pipesim, [...args, '--quiet'], { cwd: work, encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`pipesim ${args.join(' ')}: ${r.stderr}`);
}

const chromium = findChromium();
if (!chromium) throw new Error('chromium is not on PATH (Debian: chromium)');
pipesimRun(['--steps', '60', '--record-every', '10', '--viewer', 'conifer']);
writeFileSync(path.join(work, 'stand.csv'), 'plant,x,y\n1,200,200\n2,600,250\n3,250,600\n4,650,650\n');
const conifer = path.join(data, 'young-conifer.json');
pipesimRun(['--plant', conifer, '--plant', conifer, '--plant', conifer, '--plant', conifer, '--stand', 'stand.csv',
  '--plot', '850,850', '--steps', '30', '--record-every', '10', '--viewer', 'stand']);

const browser = await launch(nodeModules, chromium);
try {
  const size = { width: 760, height: 560 };
  const { page } = await openViewer(browser, `file://${work}/conifer/index.html`, size);
  for (const [index, step] of [[0, 10], [2, 30], [5, 60]]) {
    await slideTo(page, index);
    await page.screenshot({ path: path.join(out, `viewer-conifer-${step}.png`) });
  }
  await page.selectOption('#colour', 'age');
  await page.evaluate(() => window.pipesimViewer.frame());
  await page.screenshot({ path: path.join(out, 'viewer-conifer-60-age.png') });
  const stand = await openViewer(browser, `file://${work}/stand/index.html`, size);
  await stand.page.selectOption('#colour', 'light');
  await stand.page.evaluate(() => window.pipesimViewer.frame());
  await stand.page.screenshot({ path: path.join(out, 'viewer-stand-light.png') });
  await stand.page.click('#viewTop');
  await stand.page.evaluate(() => window.pipesimViewer.frame());
  await stand.page.screenshot({ path: path.join(out, 'viewer-stand-top.png') });
} finally {
  await browser.close();
  rmSync(work, { recursive: true, force: true });
}
