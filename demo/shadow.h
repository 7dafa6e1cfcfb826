// shadow.h — the lit-model scene: a turning torus lit by a light the user turns.
#pragma once

#include <cstdint>

#include "engine/include/types.h"

extern VECTOR cubeang, cubepos, light_source_pos, light_source_ang;
extern VECTOR* conv_orignormals;
// The fill mode ControlShadow starts in, 0..6 (0 unless the driver was asked for another).
extern uint8_t start_fillmode;
// The seven fill modes' names, as the window title and the help text show them.
extern const char* const fill_mode_names[7];

void InitShadow();
void ControlShadow();
void DrawLightSource();
void BuildShadowPal();
