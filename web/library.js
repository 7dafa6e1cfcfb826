// library.js — what the web back end imports from the page: the canvas and the waits that
// yield to the browser. The page's own script (page.js) defines the Module.torulux* hooks
// these call.
mergeInto(LibraryManager.library, {
  // Shows 320x200 indices through the 256-entry 6-bit DAC; overscan is the border colour.
  torulux_present: function (screen, dac, overscan, graphics) {
    Module.toruluxPresent(HEAPU8.subarray(screen, screen + 64000), HEAPU8.subarray(dac, dac + 768),
                          overscan, graphics);
  },

  // Step mode: each frame dbuffer puts on the screen, as the native dumps see it.
  torulux_frame: function (screen, dac) {
    Module.toruluxFrame(HEAPU8.subarray(screen, screen + 64000), HEAPU8.subarray(dac, dac + 768));
  },

  // A wait the page ends by calling wake, at once or later from the browser's event loop.
  // Later, the program resumes through callUserCallback, which takes its exit in stride; at
  // once it goes straight on (callUserCallback would end a program that is not unwound).
  $toruluxSleep__deps: ['$callUserCallback'],
  $toruluxSleep: function (start) {
    return Asyncify.handleSleep(function (wake) {
      var now = true;
      start(function () { if (now) wake(); else callUserCallback(wake); });
      now = false;
    });
  },
  // Returns after ms milliseconds of the program's clock, having let the browser run.
  torulux_wait__deps: ['$toruluxSleep'],
  torulux_wait: function (ms) {
    return toruluxSleep(function (wake) { Module.toruluxWait(ms, wake); });
  },
  // Step mode: returns once the driver of the page grants the next tick.
  torulux_step_gate__deps: ['$toruluxSleep'],
  torulux_step_gate: function () {
    return toruluxSleep(function (wake) { Module.toruluxGate(wake); });
  },
});
