// model.js — a model file of the user's in the lit-model scene. A file input in the page's
// header and the whole page as a drop target take a Wavefront OBJ file, which the browser keeps
// (IndexedDB, the last one chosen) while the page opens again with ?file=NAME; that page runs
// the model build (torulux-model.js), the kept file at /model in its file system, where the
// program reads it as the native one reads --model FILE.obj (and refuses it in its words). A
// choice of another scene there leaves the model behind.
'use strict';

(function () {
  const page = window.toruluxPage;
  const api = window.torulux;
  const params = new URLSearchParams(location.search);
  // The most a model file may hold, as the program's reader bounds it: a byte more is kept, so
  // that the program refuses a larger one as natively.
  const MOST = 32 << 20;

  // The kept file as {name, bytes} under 'model', in a database of one store.
  function kept(mode, act) {
    return new Promise((resolve, reject) => {
      const open = indexedDB.open('torulux', 1);
      open.onupgradeneeded = () => open.result.createObjectStore('files');
      open.onerror = () => reject(open.error);
      open.onsuccess = () => {
        const db = open.result;
        const tx = db.transaction('files', mode);
        const r = act(tx.objectStore('files'));
        tx.oncomplete = () => { db.close(); resolve(r.result); };
        tx.onerror = tx.onabort = () => { db.close(); reject(tx.error); };
      };
    });
  }

  async function choose(file) {
    if (!/\.obj$/i.test(file.name)) {
      page.note(`The page shows Wavefront OBJ models (.obj) only; ${file.name} is not one.`);
      return;
    }
    try {
      const bytes = new Uint8Array(await file.slice(0, MOST + 1).arrayBuffer());
      await kept('readwrite', (s) => s.put({ name: file.name, bytes }, 'model'));
    } catch (e) {
      page.note(`The page could not keep ${file.name} (${e.message || e}); the browser may allow it no storage.`);
      return;
    }
    // The lit-model scene with the file, in the mode and with the keys the address gives; a
    // link's session is left behind.
    const p = new URLSearchParams(location.search);
    p.delete('scene');
    p.delete('model');
    p.set('file', file.name);
    location.href = location.origin + location.pathname + '?' + p;
  }

  const input = Object.assign(document.createElement('input'), { type: 'file', accept: '.obj', id: 'modelfile' });
  const label = document.createElement('label');
  label.className = 'model';
  label.append('Model file ', input);
  // A phone on its side has no room for it beside the picture: held upright, it has.
  const style = document.createElement('style');
  style.textContent = 'main.side .model { display: none; }';
  document.head.appendChild(style);
  document.querySelector('header').appendChild(label);
  input.addEventListener('change', () => {
    input.blur();
    if (input.files[0]) choose(input.files[0]);
  });
  window.addEventListener('dragover', (e) => {
    if (!e.dataTransfer.types.includes('Files')) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = 'copy';
  });
  window.addEventListener('drop', (e) => {
    if (!e.dataTransfer.files.length) return;
    e.preventDefault();
    choose(e.dataTransfer.files[0]);
  });
  page.layout();

  if (!params.has('file')) return;
  // This page was given a model: another scene goes without it (the picker's change is seen
  // here first, and the address it reads loses the file).
  window.addEventListener('change', (e) => {
    if (e.target.id !== 'scene' || e.target.value === 'shadow') return;
    const p = new URLSearchParams(location.search);
    p.delete('file');
    history.replaceState(null, '', location.pathname + (p.toString() ? '?' + p : ''));
  }, true);
  const name = params.get('file');
  kept('readonly', (s) => s.get('model')).then((file) => {
    if (!file || file.name !== name) {
      page.fail(`This browser no longer keeps the model file ${name}; choose it again.`);
      return;
    }
    window.Module.arguments.push('--model-file', name);
    window.Module.preRun.push(() => window.Module.FS.writeFile('/model', file.bytes));
    api.build = 'torulux-model';
    api.model = name;
    page.start('torulux-model.js');
  }, (e) => page.fail(`The page could not read the kept model file ${name} (${e.message || e}).`));
})();
