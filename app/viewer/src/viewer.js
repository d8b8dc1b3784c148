// The viewer page of a pipesim run: the glTF scene beside it (stand.glb,
// read from scene.js so that the page works from file:// too), one scene
// per recorded step, with a year slider, colourings and their legend, a
// top view of the crowns, a scale bar and the figures of a clicked element.
import * as THREE from 'three';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';
import { GLTFLoader } from 'three/addons/loaders/GLTFLoader.js';

import { colourings, formatValue, rampColour, rangeOf } from './colours.js';
import { convexHull, hullArea } from './crowns.js';
import { niceLength } from './scaleBar.js';

const $ = (id) => document.getElementById(id);
// Milliseconds since the page was asked for, at each stage of its start.
const timings = { script: performance.now() };

// The glb's bytes: scene.js's base64 chunks, or the file itself where the
// page is served without them.
async function sceneBytes() {
  const chunks = window.pipesimSceneChunks;
  if (!chunks) {
    const response = await fetch('stand.glb');
    if (!response.ok) throw new Error(`stand.glb: ${response.status} ${response.statusText}`);
    return response.arrayBuffer();
  }
  const parts = chunks.map((text) => {
    if (Uint8Array.fromBase64) return Uint8Array.fromBase64(text);
    const raw = atob(text);
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; ++i) bytes[i] = raw.charCodeAt(i);
    return bytes;
  });
  window.pipesimSceneChunks = null;  // the text can go
  const all = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    all.set(p, at);
    at += p.length;
  }
  return all.buffer;
}

function parse(buffer) {
  return new Promise((resolve, reject) => new GLTFLoader().parse(buffer, '', resolve, reject));
}

// Values of an accessor as a plain typed array.
async function columnArray(parser, index) {
  const attribute = await parser.getDependency('accessor', index);
  return attribute.array;
}

// A primitive made ready to draw and to recolour: its own position and
// colour arrays (the glb's interleaved vertex holds the element id, which
// the GPU need not carry), which piece each vertex belongs to, and the
// columns of its elements.
async function preparePrimitive(mesh, parser, step, plantNode) {
  const g = mesh.geometry;
  const extras = g.userData;
  const position = g.getAttribute('position');
  const colour = g.getAttribute('color');
  const id = g.getAttribute('_element_id');
  const n = position.count;
  const positions = new Float32Array(n * 3);
  const colours = new Uint8Array(n * 4);
  const pieceOf = new Uint32Array(n);
  let piece = -1;
  let last = NaN;
  // The glb's vertices are interleaved, 20 bytes each: position, colour,
  // element id (GLTFLoader reads them as such).
  const floats = position.data.array;
  const floatStride = position.data.stride;
  const bytes = colour.data.array;
  const byteStride = colour.data.stride;
  const ids = id.data.array;
  const idStride = id.data.stride;
  for (let i = 0; i < n; ++i) {
    const f = i * floatStride + position.offset;
    positions[3 * i] = floats[f];
    positions[3 * i + 1] = floats[f + 1];
    positions[3 * i + 2] = floats[f + 2];
    const b = i * byteStride + colour.offset;
    colours[4 * i] = bytes[b];
    colours[4 * i + 1] = bytes[b + 1];
    colours[4 * i + 2] = bytes[b + 2];
    colours[4 * i + 3] = 255;
    const e = ids[i * idStride + id.offset];
    if (e !== last) {
      ++piece;
      last = e;
    }
    pieceOf[i] = piece;
  }
  const geometry = new THREE.BufferGeometry();
  geometry.setAttribute('position', new THREE.BufferAttribute(positions, 3));
  geometry.setAttribute('color', new THREE.BufferAttribute(colours, 4, true));
  geometry.setIndex(g.getIndex());
  geometry.computeBoundingSphere();
  geometry.computeBoundingBox();
  g.dispose();
  mesh.geometry = geometry;
  const columns = {};
  for (const [name, index] of Object.entries(extras.columns)) columns[name] = await columnArray(parser, index);
  const leaves = extras.kind === 'leaves';
  mesh.material = new THREE.MeshLambertMaterial({
    vertexColors: true, flatShading: true, side: leaves ? THREE.DoubleSide : THREE.FrontSide,
  });
  const primitive = {
    mesh, step, leaves, columns, pieceOf, count: extras.elements, plain: colours.slice(), colours, geometry,
    plant: extras.plant, plantIndex: extras.plant_index, plantNode,
  };
  mesh.userData.primitive = primitive;
  return primitive;
}

class Viewer {
  constructor(gltf) {
    this.gltf = gltf;
    this.scenes = gltf.scenes;
    this.steps = this.scenes.map((s, i) => s.userData.step ?? i + 1);
    this.primitives = [];
    this.byScene = this.scenes.map(() => []);
    this.index = this.scenes.length - 1;
    this.colouring = 'plain';
    this.top = false;
    this.crowns = new Map();
    this.pending = false;
    this.triangles = 0;
    this.drawCalls = 0;
  }

  async prepare() {
    const parser = this.gltf.parser;
    for (let s = 0; s < this.scenes.length; ++s) {
      const meshes = [];
      this.scenes[s].traverse((o) => { if (o.isMesh) meshes.push(o); });
      for (const mesh of meshes) {
        let plantNode = mesh;
        while (plantNode.parent && plantNode.parent !== this.scenes[s]) plantNode = plantNode.parent;
        const p = await preparePrimitive(mesh, parser, this.steps[s], plantNode);
        this.primitives.push(p);
        this.byScene[s].push(p);
      }
    }
    this.hasLight = this.primitives.some((p) => p.columns.light);
    this.ranges = {};
    for (const [name, c] of Object.entries(colourings)) this.ranges[name] = rangeOf(c, this.primitives);
    this.setUp();
  }

  setUp() {
    const view = $('view');
    // Smoothed edges cost a CPU-drawn frame about half its time: a scene of
    // millions of triangles goes without them.
    const triangles = Math.max(...this.byScene.map((ps) => ps.reduce((n, p) => n + p.geometry.index.count / 3, 0)));
    this.renderer = new THREE.WebGLRenderer({ antialias: triangles < 2e6, preserveDrawingBuffer: true });
    this.renderer.setPixelRatio(window.devicePixelRatio);
    this.renderer.setSize(view.clientWidth, view.clientHeight);
    this.renderer.setClearColor(0xeef1f4);
    this.renderer.info.autoReset = true;
    view.appendChild(this.renderer.domElement);
    this.world = new THREE.Scene();
    this.world.add(new THREE.HemisphereLight(0xffffff, 0x8d7c66, 2.2));
    const sun = new THREE.DirectionalLight(0xffffff, 1.6);
    sun.position.set(0.6, 1, 0.4);
    this.world.add(sun);
    for (const s of this.scenes) this.world.add(s);
    // The ground, as wide as the stand and a crown more.
    this.box = new THREE.Box3();
    for (const s of this.scenes) this.box.expandByObject(s);
    const size = this.box.getSize(new THREE.Vector3());
    const centre = this.box.getCenter(new THREE.Vector3());
    const ground = new THREE.Mesh(
      new THREE.CircleGeometry(Math.max(size.x, size.z, 1) * 0.75, 64),
      new THREE.MeshBasicMaterial({ color: 0xdcd6c8 }),
    );
    ground.rotation.x = -Math.PI / 2;
    ground.position.set(centre.x, this.box.min.y - 0.001, centre.z);
    // Drawn in a pass of its own after the plants, with the crowns' outlines,
    // so that the plants' pass counts the plants' triangles alone.
    this.overlay = new THREE.Scene();
    this.overlay.add(ground);

    const aspect = view.clientWidth / view.clientHeight;
    this.perspective = new THREE.PerspectiveCamera(40, aspect, 0.01, 1e5);
    this.orthographic = new THREE.OrthographicCamera(-1, 1, 1, -1, -1e5, 1e5);
    this.orbit = new OrbitControls(this.perspective, this.renderer.domElement);
    this.pan = new OrbitControls(this.orthographic, this.renderer.domElement);
    this.pan.enableRotate = false;
    this.pan.screenSpacePanning = true;
    this.pan.enabled = false;
    for (const c of [this.orbit, this.pan]) c.addEventListener('change', () => this.requestRender());
    this.frame();
    this.wireControls();
    window.addEventListener('resize', () => this.resize());
    this.show(this.index);
  }

  // Both cameras on the plants of every step: the 3D view from the south
  // and a little above, the top view over the whole stand.
  frame() {
    const size = this.box.getSize(new THREE.Vector3());
    const centre = this.box.getCenter(new THREE.Vector3());
    const radius = Math.max(size.length() / 2, 0.5);
    const distance = radius / Math.sin(THREE.MathUtils.degToRad(this.perspective.fov / 2));
    this.orbit.target.copy(centre);
    this.perspective.position.set(centre.x + 0.35 * distance, centre.y + 0.15 * distance, centre.z + 0.95 * distance);
    this.perspective.near = distance / 1000;
    this.perspective.far = distance * 10;
    this.perspective.updateProjectionMatrix();
    this.orbit.update();
    this.pan.target.set(centre.x, 0, centre.z);
    this.orthographic.position.set(centre.x, this.box.max.y + 10, centre.z);
    this.orthographic.up.set(0, 0, -1);
    this.orthographic.lookAt(centre.x, 0, centre.z);
    this.topHalf = Math.max(size.x, size.z, 1) * 0.7;
    this.orthographic.zoom = 1;
    this.resize();
    this.pan.update();
  }

  resize() {
    const view = $('view');
    const w = view.clientWidth;
    const h = view.clientHeight;
    this.renderer.setSize(w, h);
    this.perspective.aspect = w / h;
    this.perspective.updateProjectionMatrix();
    const half = this.topHalf ?? 1;
    this.orthographic.left = -half * (w / h);
    this.orthographic.right = half * (w / h);
    this.orthographic.top = half;
    this.orthographic.bottom = -half;
    this.orthographic.updateProjectionMatrix();
    this.requestRender();
  }

  wireControls() {
    const slider = $('step');
    slider.max = String(this.scenes.length - 1);
    slider.value = String(this.index);
    slider.disabled = this.scenes.length < 2;
    $('play').disabled = this.scenes.length < 2;
    slider.addEventListener('input', () => this.show(Number(slider.value)));
    $('play').addEventListener('click', () => this.play());
    const colour = $('colour');
    // Light is offered only where the run's light model lit the plants.
    colour.querySelector('option[value=light]').hidden = !this.hasLight;
    colour.addEventListener('change', () => this.colourBy(colour.value));
    $('viewTop').addEventListener('click', () => this.setTop(true));
    $('view3d').addEventListener('click', () => this.setTop(false));
    $('reset').addEventListener('click', () => this.frame());
    const names = [...new Set(this.primitives.map((p) => p.plant))];
    $('title').textContent = names.length === 1 ? names[0] : `${names.length} plants`;
    let down = null;
    const canvas = this.renderer.domElement;
    canvas.addEventListener('pointerdown', (e) => { down = [e.clientX, e.clientY]; });
    canvas.addEventListener('pointerup', (e) => {
      if (down && Math.hypot(e.clientX - down[0], e.clientY - down[1]) < 5) this.pick(e.clientX, e.clientY);
      down = null;
    });
  }

  camera() { return this.top ? this.orthographic : this.perspective; }

  show(index) {
    this.index = index;
    this.scenes.forEach((s, i) => { s.visible = i === index; });
    $('step').value = String(index);
    $('stepLabel').textContent = `step ${this.steps[index]}`;
    if (this.colouring !== 'plain') this.colourBy(this.colouring);
    if (this.top) this.showCrowns();
    this.requestRender();
  }

  play() {
    if (this.timer) {
      clearInterval(this.timer);
      this.timer = null;
      $('play').innerHTML = '&#9654;';
      return;
    }
    if (this.index === this.scenes.length - 1) this.show(0);
    $('play').innerHTML = '&#10074;&#10074;';
    this.timer = setInterval(() => {
      if (this.index + 1 >= this.scenes.length) {
        this.play();
        return;
      }
      this.show(this.index + 1);
    }, 800);
  }

  colourBy(name) {
    this.colouring = name;
    $('colour').value = name;
    const colouring = colourings[name];
    const range = colouring ? this.ranges[name] : null;
    const rgb = [0, 0, 0];
    for (const p of this.byScene[this.index]) {
      const out = p.colours;
      if (!range) {
        out.set(p.plain);
      } else {
        // Each piece's colour, given to each of its vertices.
        let lastPiece = -1;
        let keep = true;
        for (let v = 0; v < p.pieceOf.length; ++v) {
          const piece = p.pieceOf[v];
          if (piece !== lastPiece) {
            lastPiece = piece;
            const value = colouring.value(p.columns, piece, p.step);
            keep = !Number.isFinite(value);
            if (!keep) rampColour((value - range[0]) / (range[1] - range[0]), rgb);
          }
          const o = 4 * v;
          if (keep) {
            out[o] = p.plain[o];
            out[o + 1] = p.plain[o + 1];
            out[o + 2] = p.plain[o + 2];
          } else {
            out[o] = rgb[0];
            out[o + 1] = rgb[1];
            out[o + 2] = rgb[2];
          }
        }
      }
      p.geometry.getAttribute('color').needsUpdate = true;
    }
    this.drawLegend(colouring, range);
    this.requestRender();
  }

  drawLegend(colouring, range) {
    const legend = $('legend');
    legend.hidden = !range;
    if (!range) return;
    const canvas = legend.querySelector('canvas');
    const ctx = canvas.getContext('2d');
    const image = ctx.createImageData(canvas.width, 1);
    const rgb = [0, 0, 0];
    for (let x = 0; x < canvas.width; ++x) {
      rampColour(x / (canvas.width - 1), rgb);
      image.data.set([rgb[0], rgb[1], rgb[2], 255], 4 * x);
    }
    ctx.putImageData(image, 0, 0);
    $('legendLow').textContent = formatValue(range[0]);
    $('legendHigh').textContent = formatValue(range[1]);
    $('legendTitle').textContent = `${colouring.title} (${colouring.unit})`;
  }

  setTop(top) {
    this.top = top;
    this.orbit.enabled = !top;
    this.pan.enabled = top;
    $('viewTop').disabled = top;
    $('view3d').disabled = !top;
    if (top) this.showCrowns();
    else if (this.crownGroup) this.crownGroup.visible = false;
    this.requestRender();
  }

  // Each plant's crown projection at the shown step: the outline of its
  // leaves seen from above, over the plants.
  showCrowns() {
    if (!this.crownGroup) {
      this.crownGroup = new THREE.Group();
      this.overlay.add(this.crownGroup);
    }
    this.crownGroup.clear();
    this.crownGroup.visible = true;
    const byPlant = new Map();
    const v = new THREE.Vector3();
    for (const p of this.byScene[this.index]) {
      if (!p.leaves) continue;
      p.mesh.updateWorldMatrix(true, false);
      const positions = p.geometry.getAttribute('position');
      const points = byPlant.get(p.plantIndex) ?? [];
      for (let i = 0; i < positions.count; ++i) {
        v.fromBufferAttribute(positions, i).applyMatrix4(p.mesh.matrixWorld);
        points.push([v.x, v.z]);
      }
      byPlant.set(p.plantIndex, points);
    }
    const y = this.box.max.y + 1;
    this.crownAreas = {};
    for (const [plant, points] of byPlant) {
      const hull = convexHull(points);
      if (hull.length < 3) continue;
      this.crownAreas[plant] = hullArea(hull);
      const outline = new THREE.BufferGeometry().setFromPoints(hull.map(([x, z]) => new THREE.Vector3(x, y, z)));
      this.crownGroup.add(new THREE.LineLoop(outline, new THREE.LineBasicMaterial({ color: 0x1a3d8f })));
      const shape = new THREE.Shape(hull.map(([x, z]) => new THREE.Vector2(x, -z)));
      const fill = new THREE.Mesh(new THREE.ShapeGeometry(shape), new THREE.MeshBasicMaterial({
        color: 0x3060c0, transparent: true, opacity: 0.18, depthWrite: false, side: THREE.DoubleSide,
      }));
      fill.rotation.x = -Math.PI / 2;
      fill.position.y = y;
      this.crownGroup.add(fill);
    }
  }

  pick(clientX, clientY) {
    const rect = this.renderer.domElement.getBoundingClientRect();
    const pointer = new THREE.Vector2(((clientX - rect.left) / rect.width) * 2 - 1, -((clientY - rect.top) / rect.height) * 2 + 1);
    const ray = new THREE.Raycaster();
    ray.setFromCamera(pointer, this.camera());
    const hits = ray.intersectObjects(this.byScene[this.index].map((p) => p.mesh), false);
    const box = $('picked');
    if (!hits.length) {
      box.hidden = true;
      this.picked = null;
      return null;
    }
    const hit = hits[0];
    const p = hit.object.userData.primitive;
    const i = p.pieceOf[hit.face.a];
    const c = p.columns;
    const rows = [
      ['plant', `${p.plant} (${p.plantIndex})`],
      ['axis', c.axis[i]],
      ['element id', c.element_id[i]],
      [p.leaves ? 'width' : 'diameter', `${(p.leaves ? c.width_cm : c.diameter_cm)[i].toPrecision(4)} cm`],
    ];
    if (!p.leaves) rows.push(['rings', c.rings[i]]);
    rows.push([p.leaves ? 'leaf surface' : 'leaf surface carried', `${c.leaf_surface_cm2[i].toPrecision(4)} cm²`]);
    rows.push(['appeared at step', c.step_appeared[i]]);
    if (c.light) rows.push(['light', `${(100 * c.light[i]).toFixed(1)} % of the open sky`]);
    this.picked = { plant: p.plant, plantIndex: p.plantIndex, kind: p.leaves ? 'leaf' : 'wood', elementId: c.element_id[i], axis: c.axis[i] };
    box.innerHTML = '';
    const table = document.createElement('table');
    for (const [k, v] of rows) {
      const tr = table.insertRow();
      tr.insertCell().textContent = k;
      tr.insertCell().textContent = String(v);
    }
    const title = document.createElement('b');
    title.textContent = p.leaves ? 'Leaf' : 'Wood';
    box.append(title, table);
    box.dataset.elementId = String(c.element_id[i]);
    box.hidden = false;
    return this.picked;
  }

  requestRender() {
    if (this.pending) return;
    this.pending = true;
    requestAnimationFrame(() => {
      this.pending = false;
      this.render();
    });
  }

  render() {
    const camera = this.camera();
    this.renderer.autoClear = true;
    this.renderer.render(this.world, camera);
    this.triangles = this.renderer.info.render.triangles;
    this.drawCalls = this.renderer.info.render.calls;
    this.renderer.autoClear = false;
    this.renderer.render(this.overlay, camera);
    this.updateScaleBar(camera);
    if (this.firstFrameMs === undefined) {
      // Reading a pixel back waits until the frame is drawn.
      const gl = this.renderer.getContext();
      gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4));
      this.firstFrameMs = timings.frame = performance.now();
      this.resolveReady?.();
    }
  }

  updateScaleBar(camera) {
    const h = this.renderer.domElement.clientHeight;
    let metresPerPixel;
    if (camera.isOrthographicCamera) {
      metresPerPixel = (camera.top - camera.bottom) / camera.zoom / h;
    } else {
      const distance = camera.position.distanceTo(this.orbit.target);
      metresPerPixel = (2 * distance * Math.tan(THREE.MathUtils.degToRad(camera.fov / 2))) / h;
    }
    const { metres, label } = niceLength(metresPerPixel, 140);
    $('scaleBar').style.width = `${metres / metresPerPixel}px`;
    $('scaleLabel').textContent = label + (camera.isOrthographicCamera ? '' : ' (at the centre)');
  }

  // Where a point of the scene (glTF metres) is drawn, in CSS pixels of the page.
  project(x, y, z) {
    const v = new THREE.Vector3(x, y, z).project(this.camera());
    const rect = this.renderer.domElement.getBoundingClientRect();
    return { x: rect.left + ((v.x + 1) / 2) * rect.width, y: rect.top + ((1 - v.y) / 2) * rect.height };
  }

  state() {
    const shown = this.byScene[this.index];
    return {
      index: this.index,
      step: this.steps[this.index],
      steps: this.steps,
      triangles: this.triangles,
      drawCalls: this.drawCalls,
      elements: shown.reduce((n, p) => n + p.count, 0),
      top: this.top,
      colouring: this.colouring,
      hasLight: this.hasLight,
      firstFrameMs: this.firstFrameMs,
      timings,
      crownAreas: this.crownAreas ?? null,
    };
  }
}

// What a test, or a user's console, can ask of the page.
const api = {
  ready: null,
  error: null,
  viewer: null,
  // Resolves after the next frame is drawn.
  frame: () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve(api.viewer.state())))),
};
window.pipesimViewer = api;

api.ready = (async () => {
  try {
    const bytes = await sceneBytes();
    timings.decoded = performance.now();
    const gltf = await parse(bytes);
    timings.parsed = performance.now();
    const viewer = new Viewer(gltf);
    api.viewer = viewer;
    const drawn = new Promise((resolve) => { viewer.resolveReady = resolve; });
    await viewer.prepare();
    timings.prepared = performance.now();
    await drawn;
    $('status').hidden = true;
    return viewer.state();
  } catch (e) {
    api.error = String(e?.stack ?? e);
    $('status').textContent = `The scene could not be shown: ${e?.message ?? e}`;
    throw e;
  }
})();
