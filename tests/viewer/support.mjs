// What the glTF and viewer tests share: pipesim runs in a folder of their
// own, the glb read back, the table read, and whether the tools are here.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import path from 'node:path';

export const pipesim = process.env.PIPESIM;
export const sourceDir = process.env.PIPEMODEL_SOURCE_DIR;
export const nodeModules = process.env.PIPEMODEL_NODE_MODULES;
export const outputRoot = process.env.PIPEMODEL_TEST_OUTPUT_DIR;

// Where the tools are missing the tests are skipped with a message, unless
// the environment asks for them (CI does): then they fail.
export function missing(what, present) {
  if (present) return false;
  if (process.env.PIPEMODEL_REQUIRE_BROWSER) throw new Error(`${what} is missing and PIPEMODEL_REQUIRE_BROWSER is set`);
  return `${what} is missing: skipped (set PIPEMODEL_REQUIRE_BROWSER to make this a failure)`;
}

// A fresh folder for one test; left in place so that a failure can be looked at.
export function folder(name) {
  const dir = path.join(outputRoot, name);
  rmSync(dir, { recursive: true, force: true });
  mkdirSync(dir, { recursive: true });
  return dir;
}

export function run(cwd, args) {
  const r = spawnSync(pipesim, [...args, '--quiet'], { cwd, encoding: 'utf8', maxBuffer: 1 << 28 });
  return { code: r.status, out: r.stdout, err: r.stderr };
}

export function runOk(cwd, args) {
  const r = run(cwd, args);
  if (r.code !== 0) throw new Error(`pipesim ${args.join(' ')}: exit ${r.code}: ${r.err}`);
  return r;
}

// A binary glTF: its JSON and its binary chunk.
export function readGlb(file) {
  const bytes = readFileSync(file);
  if (bytes.toString('latin1', 0, 4) !== 'glTF' || bytes.readUInt32LE(4) !== 2) throw new Error(`${file}: not a glb`);
  const jsonLength = bytes.readUInt32LE(12);
  const json = JSON.parse(bytes.toString('utf8', 20, 20 + jsonLength));
  const binStart = 20 + jsonLength;
  const bin = bytes.subarray(binStart + 8, binStart + 8 + bytes.readUInt32LE(binStart));
  return { json, bin };
}

// An accessor's values as numbers, one array per element (vectors) or one
// number each (scalars).
export function accessor({ json, bin }, index) {
  const a = json.accessors[index];
  const view = json.bufferViews[a.bufferView];
  const size = { 5121: 1, 5123: 2, 5125: 4, 5126: 4 }[a.componentType];
  const read = { 5121: 'readUInt8', 5123: 'readUInt16LE', 5125: 'readUInt32LE', 5126: 'readFloatLE' }[a.componentType];
  const width = { SCALAR: 1, VEC3: 3, VEC4: 4 }[a.type];
  const stride = view.byteStride ?? size * width;
  const out = [];
  for (let i = 0; i < a.count; ++i) {
    const at = (view.byteOffset ?? 0) + (a.byteOffset ?? 0) + i * stride;
    const v = [];
    for (let k = 0; k < width; ++k) v.push(bin[read](at + k * size));
    out.push(width === 1 ? v[0] : v);
  }
  return out;
}

// The bytes behind an accessor's view.
export function viewBytes({ json, bin }, index) {
  const view = json.bufferViews[json.accessors[index].bufferView];
  return bin.subarray(view.byteOffset ?? 0, (view.byteOffset ?? 0) + view.byteLength);
}

// A CSV file of pipesim (no quoted commas in the columns read here).
export function readCsv(file) {
  const [head, ...rows] = readFileSync(file, 'utf8').trimEnd().split('\n');
  const names = head.split(',');
  return rows.map((line) => Object.fromEntries(line.split(',').map((cell, i) => [names[i], cell])));
}

// The tube sides the scene gives wood of a diameter (cm): 3 below 1 cm, 6
// below 10 cm, 12 from there, as docs/viewing.md says.
export const tubeSides = (d) => (d < 1 ? 3 : d < 10 ? 6 : 12);

// What the scene draws of a table: the elements with a width and a length.
export function drawnRows(rows) {
  return rows.filter((r) => Number(r.diameter_cm) > 0 && Number(r.length_cm) > 0);
}

// Triangles the scene has for those rows: two per leaf, two per side of a tube.
export function trianglesOf(rows) {
  let n = 0;
  for (const r of drawnRows(rows)) n += r.axis_class === 'leaf' || r.rings === '' ? 2 : 2 * tubeSides(Number(r.diameter_cm));
  return n;
}

export const haveFile = (f) => Boolean(f) && existsSync(f);
