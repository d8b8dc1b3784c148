// pipesim's glTF scenes: valid for the Khronos validator, in metres with
// +Y up where the table puts the plants, one scene per recorded step that
// draws the plant as a run of that many steps would.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import {
  accessor, drawnRows, folder, missing, nodeModules, pipesim, readCsv, readGlb, run, runOk, sourceDir, trianglesOf, viewBytes,
} from './support.mjs';

const skip = missing('the glTF validator (npm gltf-validator)', existsSync(path.join(nodeModules ?? '', 'gltf-validator')));
const golden = (f) => path.join(sourceDir, 'tests/golden', f);

async function problems(file) {
  const { validate } = await import('./validate-gltf.mjs');
  const report = await validate(file);
  return report.issues.messages.filter((m) => m.severity <= 1).map((m) => `${m.code} ${m.pointer}: ${m.message}`);
}

// Every primitive of a scene, with its plant's node.
function primitivesOf(glb, sceneIndex) {
  const out = [];
  for (const n of glb.json.scenes[sceneIndex].nodes) {
    const node = glb.json.nodes[n];
    if (node.mesh === undefined) continue;
    for (const p of glb.json.meshes[node.mesh].primitives) out.push({ node, p });
  }
  return out;
}

test('every glb that pipesim writes passes the validator with no error and no warning', { skip }, async () => {
  const dir = folder('gltf-valid');
  writeFileSync(path.join(dir, 'stand.csv'), 'plant,x,y\n1,0,0\n2,250,-120\n');
  runOk(dir, ['--steps', '12', '--gltf', 'one.glb']);
  runOk(dir, ['--steps', '12', '--record-every', '4', '--gltf', 'steps.glb']);
  runOk(dir, ['--plant', golden('young-tree.json'), '--plant', golden('shrub.json'), '--params', golden('stand.par'),
    '--params', golden('no-biomass.par'), '--steps', '15', '--stand', 'stand.csv', '--record-every', '5', '--out', 'run']);
  for (const file of ['one.glb', 'steps.glb', 'run/stand.glb']) {
    assert.deepEqual(await problems(path.join(dir, file)), [], file);
  }
});

test('a recorded step is the plant a run of that many steps draws, with its elements and diameters', { skip }, () => {
  const dir = folder('gltf-steps');
  const grown = runOk(dir, ['--steps', '12', '--record-every', '5', '--gltf', 'steps.glb', '--table', 'table12.csv']);
  const plain = runOk(dir, ['--steps', '12', '--table', 'plain12.csv']);
  // Recording changes nothing of the growth.
  assert.equal(grown.out, plain.out);
  assert.equal(readCsv(path.join(dir, 'table12.csv')).length, readCsv(path.join(dir, 'plain12.csv')).length);
  const steps = readGlb(path.join(dir, 'steps.glb'));
  assert.deepEqual(steps.json.scenes.map((s) => s.extras.step), [5, 10, 12]);
  // The run's record keeps the recorded steps: a rerun makes the same scene.
  runOk(dir, ['rerun', 'table12.csv.run.json', '--out', 'again', '--write', 'gltf']);
  assert.ok(readFileSync(path.join(dir, 'again/stand.glb')).equals(readFileSync(path.join(dir, 'steps.glb'))));
  assert.equal(steps.json.scene, 2);
  for (const [index, step] of [[0, 5], [1, 10], [2, 12]]) {
    runOk(dir, ['--steps', String(step), '--gltf', `at${step}.glb`, '--table', `at${step}.csv`]);
    const alone = readGlb(path.join(dir, `at${step}.glb`));
    const rows = drawnRows(readCsv(path.join(dir, `at${step}.csv`)));
    const recorded = primitivesOf(steps, index);
    const own = primitivesOf(alone, 0);
    assert.equal(recorded.length, own.length);
    let triangles = 0;
    const ids = [];
    for (let k = 0; k < own.length; ++k) {
      for (const attribute of ['POSITION', 'COLOR_0', '_ELEMENT_ID']) {
        assert.ok(viewBytes(steps, recorded[k].p.attributes[attribute]).equals(viewBytes(alone, own[k].p.attributes[attribute])),
          `step ${step}, primitive ${k}, ${attribute}`);
      }
      triangles += steps.json.accessors[recorded[k].p.indices].count / 3;
      const columns = recorded[k].p.extras.columns;
      const width = accessor(steps, columns.diameter_cm ?? columns.width_cm);
      accessor(steps, columns.element_id).forEach((id, i) => ids.push([id, width[i]]));
    }
    // Every element the table has at that step, with its diameter as a
    // float (within a float's step: the table's nine digits round first).
    assert.equal(triangles, trianglesOf(rows), `step ${step}`);
    const byId = new Map(ids);
    assert.equal(byId.size, rows.length, `step ${step}`);
    for (const r of rows) {
      const d = Number(r.diameter_cm);
      assert.ok(Math.abs(byId.get(Number(r.element_id)) - d) <= d * 2 ** -23, `element ${r.element_id}: ${byId.get(Number(r.element_id))} vs ${d}`);
    }
  }
});

test('metres and +Y up: each plant at its stand place, each element where the table has it', { skip }, () => {
  const dir = folder('gltf-place');
  writeFileSync(path.join(dir, 'stand.csv'), 'plant,x,y\n1,0,0\n2,250,-120\n');
  runOk(dir, ['--plant', golden('young-tree.json'), '--plant', golden('shrub.json'), '--params', golden('stand.par'),
    '--params', golden('no-biomass.par'), '--steps', '8', '--stand', 'stand.csv', '--gltf', 'stand.glb', '--table', 't.csv']);
  const glb = readGlb(path.join(dir, 'stand.glb'));
  const rows = new Map(drawnRows(readCsv(path.join(dir, 't.csv'))).map((r) => [`${r.plant_index}/${r.element_id}`, r]));
  const nodes = glb.json.scenes[0].nodes.map((n) => glb.json.nodes[n]);
  assert.deepEqual(nodes.map((n) => [n.name, n.translation ?? [0, 0, 0]]),
    [['young-tree', [0, 0, 0]], ['shrub', [2.5, 0, 1.2]]]);
  let checked = 0;
  for (const { node, p } of primitivesOf(glb, 0)) {
    const positions = accessor(glb, p.attributes.POSITION);
    const ids = accessor(glb, p.attributes._ELEMENT_ID);
    // An element's vertices surround the middle of its segment.
    const sums = new Map();
    positions.forEach((v, i) => {
      const s = sums.get(ids[i]) ?? [0, 0, 0, 0];
      sums.set(ids[i], [s[0] + v[0], s[1] + v[1], s[2] + v[2], s[3] + 1]);
    });
    const t = node.translation ?? [0, 0, 0];
    for (const [id, [x, y, z, n]] of sums) {
      const r = rows.get(`${p.extras.plant_index}/${id}`);
      assert.ok(r, `element ${id} of plant ${p.extras.plant_index} in the table`);
      const mid = (a, b) => (Number(r[a]) + Number(r[b])) / 2 / 100;
      const expected = [mid('start_x_cm', 'end_x_cm'), mid('start_z_cm', 'end_z_cm'), -mid('start_y_cm', 'end_y_cm')];
      const got = [x / n + t[0], y / n + t[1], z / n + t[2]];
      for (let k = 0; k < 3; ++k) assert.ok(Math.abs(got[k] - expected[k]) < 1e-4, `element ${id}: ${got} vs ${expected}`);
      ++checked;
    }
  }
  assert.equal(checked, rows.size);
});

test('pipesim view prints the page where there is no desktop, and refuses a folder without one', { skip }, () => {
  const dir = folder('gltf-view');
  runOk(dir, ['--steps', '3', '--viewer', 'page']);
  runOk(dir, ['--steps', '3', '--out', 'run', '--write', 'table,viewer']);
  const env = { ...process.env, DISPLAY: '', WAYLAND_DISPLAY: '' };
  for (const [given, page] of [['run', 'run/viewer/index.html'], ['page', 'page/index.html']]) {
    const r = spawnSync(pipesim, ['view', given], { cwd: dir, env, encoding: 'utf8' });
    assert.deepEqual([r.status, r.stdout, r.stderr], [0, `${path.join(dir, page)}\n`, ''], given);
  }
  const none = spawnSync(pipesim, ['view', 'nothing'], { cwd: dir, env, encoding: 'utf8' });
  assert.deepEqual([none.status, none.stdout], [2, '']);
  assert.equal(none.stderr, 'pipesim view: nothing: no viewer page (viewer/index.html or index.html); a run writes one with --out or --viewer DIR\n');
  assert.deepEqual(readdirSync(path.join(dir, 'page')).sort(), ['index.html', 'run.json', 'scene.js', 'stand.glb', 'viewer.js']);
  assert.deepEqual(readdirSync(path.join(dir, 'run')).sort(), ['run.json', 'table.csv', 'viewer']);
  // The page's glb is the run's scene, and scene.js the same bytes.
  const glb = readFileSync(path.join(dir, 'page/stand.glb'));
  const script = readFileSync(path.join(dir, 'page/scene.js'), 'utf8');
  const chunks = [...script.matchAll(/^"([A-Za-z0-9+/=]*)",$/gm)].map((m) => Buffer.from(m[1], 'base64'));
  assert.ok(Buffer.concat(chunks).equals(glb));
});

test('--record-every refuses what it cannot do, naming the option', { skip }, () => {
  const dir = folder('gltf-refused');
  const cases = [
    [['--record-every', '0', '--gltf', 'a.glb'], 'pipesim: --record-every 0: must be a whole number of steps from 1 to 100000\n'],
    [['--record-every', '2.5', '--gltf', 'a.glb'], 'pipesim: --record-every 2.5: must be a whole number of steps from 1 to 100000\n'],
    [['--record-every', '', '--gltf', 'a.glb'], 'pipesim: --record-every: must not be empty\n'],
    [['--viewer', 'v', '--out', 'o'], 'pipesim: --viewer and --out: name the outputs one way, not both\n'],
    [['--record-every', '3', '--table', 't.csv'], 'pipesim: --record-every 3: only the 3D scene shows recorded steps (--gltf, --viewer, or --out)\n'],
  ];
  for (const [args, err] of cases) {
    const r = run(dir, ['--steps', '4', ...args]);
    assert.deepEqual([r.code, r.err], [2, err], args.join(' '));
  }
  for (const f of ['a.glb', 't.csv', 'v', 'o']) assert.ok(!existsSync(path.join(dir, f)), f);
});

test('where a light model ran, each leaf carries its light as the table has it, and the wood none', { skip }, () => {
  const dir = folder('gltf-light');
  runOk(dir, ['--steps', '6', '--plot', '400,400', '--gltf', 'lit.glb', '--table', 'lit.csv']);
  runOk(dir, ['--plant', golden('young-tree.json'), '--steps', '6', '--gltf', 'open.glb']);
  const light = new Map(readCsv(path.join(dir, 'lit.csv')).filter((r) => r.light !== '' && r.light !== undefined)
    .map((r) => [Number(r.element_id), Number(r.light)]));
  assert.ok(light.size > 0);
  const lit = readGlb(path.join(dir, 'lit.glb'));
  let leaves = 0;
  for (const { p } of primitivesOf(lit, 0)) {
    if (p.extras.kind === 'wood') {
      assert.equal(p.extras.columns.light, undefined);
      continue;
    }
    const ids = accessor(lit, p.extras.columns.element_id);
    accessor(lit, p.extras.columns.light).forEach((v, i) => {
      assert.equal(v, Math.fround(light.get(ids[i])), `leaf ${ids[i]}`);
      ++leaves;
    });
  }
  assert.equal(leaves, light.size);
  const open = readGlb(path.join(dir, 'open.glb'));
  assert.ok(primitivesOf(open, 0).every(({ p }) => p.extras.columns.light === undefined));
});

test('each element carries the leaf surface of every leaf above it, as the table adds them up', { skip }, () => {
  const dir = folder('gltf-carried');
  runOk(dir, ['--plant', golden('branchy.json'), '--params', golden('branchy.par'), '--steps', '10', '--gltf', 'c.glb',
    '--table', 'c.csv']);
  // From the table alone: an axis's internode carries its own leaves and
  // every lateral borne at it or above; laterals appear after their bearers.
  const rows = readCsv(path.join(dir, 'c.csv'));
  const axes = new Map();
  for (const r of rows) {
    const a = Number(r.axis);
    if (!axes.has(a)) axes.set(a, { rows: [], bearer: r.bearer_axis, at: Number(r.bearer_internode_index), added: [] });
    axes.get(a).rows[Number(r.internode_index)] = r;
  }
  const expected = new Map();
  for (const a of [...axes.keys()].sort((x, y) => y - x)) {
    const axis = axes.get(a);
    let sum = 0;
    for (let i = axis.rows.length - 1; i >= 0; --i) {
      const r = axis.rows[i];
      if (r.axis_class === 'leaf') sum += Number(r.length_cm) * Number(r.diameter_cm);
      sum += axis.added[i] ?? 0;
      expected.set(Number(r.element_id), sum);
    }
    const bearer = axes.get(Number(axis.bearer));
    if (axis.bearer !== '' && bearer) bearer.added[axis.at] = (bearer.added[axis.at] ?? 0) + sum;
  }
  const glb = readGlb(path.join(dir, 'c.glb'));
  let seen = 0;
  let laterals = 0;
  for (const { p } of primitivesOf(glb, 0)) {
    const ids = accessor(glb, p.extras.columns.element_id);
    accessor(glb, p.extras.columns.leaf_surface_cm2).forEach((v, i) => {
      const want = expected.get(ids[i]);
      assert.ok(Math.abs(v - want) <= want * 1e-6, `element ${ids[i]}: ${v} vs ${want}`);
      ++seen;
    });
  }
  for (const axis of axes.values()) laterals += axis.added.length > 0 ? 1 : 0;
  assert.equal(seen, drawnRows(rows).length);
  assert.ok(laterals > 10);
});
