// record.js — the page's Record button: the session so far recorded as an animated GIF, made as
// the native program makes it. The page hands the session's text and its passes so far to a
// worker running the recorder (torulux-record.js: the program, run headless with --session TEXT
// --frames N --record FILE.gif, a model file given to it as to the model build), which tells how
// far it is and hands back the file's bytes; the page offers them for download, numbered on
// from the last one saved (local storage). This one script is both sides: the page's, and the
// worker's when it runs as one.
'use strict';

if (typeof document === 'undefined') {
  // The worker: one recording, then it is ended.
  self.onmessage = (e) => {
    const job = e.data;
    const lines = [];
    self.Module = {
      arguments: job.args,
      print: () => {},
      // The program's refusals and failures are one line each, its name first.
      printErr: (line) => { if (/^torulux: /.test(line)) lines.push(line); },
      locateFile: (name) => (name === 'torulux-record.wasm' ? job.wasm : name),
      preRun: [() => {
        Module.FS.writeFile('height.raw', job.height);
        if (job.model) Module.FS.writeFile('/model', job.model);
      }],
      onExit: (status) => {
        const bytes = status === 0 ? Module.FS.readFile(job.out) : null;
        postMessage({ status, bytes, lines }, bytes ? [bytes.buffer] : []);
      },
      onAbort: () => postMessage({ status: -1, lines }),
    };
    try {
      importScripts('torulux-record.js');
    } catch (err) {
      postMessage({ status: -1, lines });
    }
  };
} else {
  (function () {
    const page = window.toruluxPage;
    const api = window.torulux;
    const button = document.getElementById('rec');
    let worker = null;

    function done(text) {
      worker.terminate();
      worker = null;
      button.disabled = false;
      page.note(text);
    }
    function record() {
      button.blur();
      if (worker || api.tick() < 0) return;
      const passes = Module._torulux_passes();
      const args = ['--session', api.session(), '--frames', String(passes), '--record', 'torulux.gif'];
      let model = null;
      if (api.model) {
        args.push('--model-file', api.model);
        model = Module.FS.readFile('/model');
      }
      const wasm = /-plain\.wasm$/.test(api.wasm) ? 'torulux-record-plain.wasm' : 'torulux-record.wasm';
      const scene = api.scene;
      worker = new Worker('record.js');
      button.disabled = true;
      page.note('Recording the session: 0%');
      worker.onmessage = (e) => {
        const m = e.data;
        if ('passes' in m) {
          page.note(`Recording the session: ${Math.min(99, Math.floor(m.passes * 100 / Math.max(passes, 1)))}%`);
          return;
        }
        if (m.status !== 0) {
          done(`The recording failed: ${m.lines.length ? m.lines.join(' ') : 'the page could not load or run its ' +
                'recorder (torulux-record.js); check the connection and try again'}.`);
          return;
        }
        const name = `torulux-${scene}-${page.number('torulux.record')}.gif`;
        api.recording = { name, bytes: m.bytes, session: args[1], frames: passes };
        page.download(new Blob([m.bytes], { type: 'image/gif' }), name);
        done(`Recorded ${name}: ${(passes / 70).toFixed(1)} s.`);
      };
      worker.onerror = (e) => {
        e.preventDefault();
        done(`The recording failed: the page could not run its recorder (${e.message || 'torulux-record.js'}).`);
      };
      worker.postMessage({ args, wasm, model, height: Module.FS.readFile('height.raw'), out: 'torulux.gif' });
    }
    button.onclick = record;
    record();
  })();
}
