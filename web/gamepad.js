// gamepad.js — game controllers as keys, as the window maps them: the D-pad and the left stick
// as the arrows (a stick direction from past half its travel until back inside a third of it),
// the shoulders as keypad - and +, the triggers as Insert and Delete, Back as Escape and Start
// as the pause. The page fetches it once a controller is first connected, and calls poll once
// a tick, before it hands the keys over; a key is down while any control of any pad holds it.
'use strict';

(function () {
  const pad = window.toruluxPage;
  // Buttons of the standard mapping: [button, scan code]; triggers are buttons of 0 to 1 too.
  const BUTTONS = [[12, 0xE048], [13, 0xE050], [14, 0xE04B], [15, 0xE04D], [4, 0x4A], [5, 0x4E],
    [6, 0xE052], [7, 0xE053], [8, 0x01]];
  // Left stick: [axis, direction, scan code].
  const AXES = [[1, -1, 0xE048], [1, 1, 0xE050], [0, -1, 0xE04B], [0, 1, 0xE04D]];
  const START = 9;
  const on = new Map();       // 'pad index:control' -> held, with the hysteresis of an axis
  const codes = new Set();    // the codes the pads hold as the page has them
  let started = false;        // Start down on some pad

  function control(id, travel, code, now) {
    const was = on.get(id) || false;
    const held = was ? travel >= 1 / 3 : travel > 0.5;
    on.set(id, held);
    if (held) now.add(code);
  }
  pad.poll = () => {
    const now = new Set();
    let start = false;
    Array.from(navigator.getGamepads ? navigator.getGamepads() : []).forEach((p, i) => {
      if (!p || !p.connected) return;
      BUTTONS.forEach(([b, code]) => { if (p.buttons[b]) control(i + ':b' + b, p.buttons[b].value, code, now); });
      AXES.forEach(([a, dir, code]) => control(i + ':a' + a + dir, (p.axes[a] || 0) * dir, code, now));
      start = start || !!(p.buttons[START] && p.buttons[START].pressed);
    });
    codes.forEach((c) => { if (!now.has(c)) { codes.delete(c); pad.release('pad:' + c); } });
    now.forEach((c) => { if (!codes.has(c)) { codes.add(c); pad.press('pad:' + c, [c]); } });
    if (start && !started) pad.pause();
    started = start;
  };
})();
