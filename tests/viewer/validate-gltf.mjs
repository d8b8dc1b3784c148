// validate-gltf.mjs FILE.glb...: runs the Khronos glTF validator on each
// file and prints its messages; exits 1 when any file has an error or a
// warning (infos and hints are printed, not counted).
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import path from 'node:path';

const require = createRequire(import.meta.url);
const validator = require(process.env.PIPEMODEL_NODE_MODULES
  ? path.join(process.env.PIPEMODEL_NODE_MODULES, 'gltf-validator')
  : 'gltf-validator');

export async function validate(file) {
  const bytes = new Uint8Array(await readFile(file));
  return validator.validateBytes(bytes, { uri: path.basename(file), maxIssues: 0 });
}

if (import.meta.url === `file://${process.argv[1]}`) {
  let failed = false;
  for (const file of process.argv.slice(2)) {
    const report = await validate(file);
    const { numErrors, numWarnings, numInfos, numHints, messages } = report.issues;
    console.log(`${file}: ${numErrors} errors, ${numWarnings} warnings, ${numInfos} infos, ${numHints} hints`);
    for (const m of messages) console.log(`  ${['error', 'warning', 'info', 'hint'][m.severity]} ${m.code} ${m.pointer ?? ''}: ${m.message}`);
    if (numErrors + numWarnings > 0) failed = true;
  }
  process.exit(failed ? 1 : 0);
}
