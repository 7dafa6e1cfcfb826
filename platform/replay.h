// replay.h — the session viewer: a session played in the window at 70 passes a second, paused,
// sped up or slowed down, sought forward and back (back by running the session again from its
// start, unshown, to the pass sought), with a timeline below the picture; I and O mark a range
// and F11 records it.
#pragma once

#include <functional>
#include <string>

#include "platform/session.h"

namespace platform {

// Runs the scene once from its start under a config, as RunScene does; false with *error set
// when it could not.
using SceneRun = std::function<bool(const Config& config, std::string* error)>;

// Plays the session of config.keys in the window; its keys alone drive the scene. Runs the scene
// headless once first to learn the session's length, then as often as seeking back asks. False
// with *error set when a run failed.
bool replay_in_window(Config config, const SceneRun& run, std::string* error);

}  // namespace platform
