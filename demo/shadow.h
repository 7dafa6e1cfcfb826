// shadow.h — the lit-model scene: a turning torus lit by a light the user turns.
#pragma once

#include <cstdint>
#include <string>

#include "demo/model.h"
#include "engine/include/types.h"

extern VECTOR cubeang, cubepos, light_source_pos, light_source_ang;
extern VECTOR* conv_orignormals;
// The fill mode ControlShadow starts in, 0..6 (0 unless the driver was asked for another).
extern uint8_t start_fillmode;
// The seven fill modes' names (by FillMode), as the window title and the help text show them.
extern const char* const fill_mode_names[kFillModes];
// Whether the cross that marks the light is drawn: the light on the viewer's side, in a mode
// that depends on it (the highlight, texture and environment modes do not).
inline bool LightCrossShown() {
    return light_source.vz < 0 && fillmode != kHighlight && fillmode != kTexture && fillmode != kEnvironment;
}

// The built-in models the scene can show, in the order Tab steps through them.
extern const char* const shadow_model_names[5];  // torus, cube, face, qorm, duck
// The radius a model from a file is to be fitted to (LoadObjModel, demo/objfile.h).
extern const int32_t shadow_model_radius;
// Makes the scene show the built-in model of that name and lets Tab step through all of them;
// false, choosing nothing, for another name. Until it or SelectShadowFile is called the scene
// shows the torus alone and Tab does nothing.
bool SelectShadowModel(const std::string& name);
// Whether name is one of the built-in models (else --model names a file).
bool IsBuiltinModel(const std::string& name);
// The same for a model read from a file and fitted to shadow_model_radius, which the scene owns
// from now on; name (its folders left out) is what the window title calls it. Tab takes it round
// the built-in models and back.
void SelectShadowFile(const MODEL& model, const std::string& name);
// Back to the torus alone, as before either was called; a file's model is freed.
void ClearShadowModel();
// The name of the model on screen when one was chosen (a built-in name, or the file's name
// without its folders); nullptr otherwise.
const char* ShownModelName();
// While the scene runs, the model its last pass drew: its faces and how many times over they
// covered the screen (DrawnCover, demo/model.h); false before the first pass and after the end.
bool DrawnModelCover(int32_t* faces, double* cover);
// Why a run of the scene is slow, when its model is the cause: the faces drawn over the screen
// slow_cover times a pass or more. "'NAME': F faces, drawn over the screen about N times a
// pass"; empty below that.
constexpr double slow_cover = 4;
std::string SlowModelReason(const std::string& name, int32_t faces, double cover);

// A texture page of the scene's own for modes 3 and 4, the page the run loaded serving modes 5
// and 6 as height field: 65536 bytes, copied. nullptr, as at start, for the loaded page in all.
void SetShadowTexture(const uint8_t* page);

void InitShadow();
void ControlShadow();
void DrawLightSource();
void BuildShadowPal();
