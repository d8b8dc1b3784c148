// build.mjs NODE_MODULES OUT_DIR: bundles the page's code with three.js into
// OUT_DIR/viewer.js, one classic script (a page opened from file:// may load
// no modules), and copies index.html beside it.
import { copyFileSync, mkdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const [nodeModules, outDir] = process.argv.slice(2);
const here = path.dirname(fileURLToPath(import.meta.url));
const esbuild = createRequire(path.join(nodeModules, 'x.js'))('esbuild');
mkdirSync(outDir, { recursive: true });
await esbuild.build({
  entryPoints: [path.join(here, 'src/viewer.js')],
  bundle: true,
  format: 'iife',
  minify: true,
  legalComments: 'inline',
  logLevel: 'warning',
  nodePaths: [nodeModules],
  outfile: path.join(outDir, 'viewer.js'),
});
copyFileSync(path.join(here, 'index.html'), path.join(outDir, 'index.html'));
