// shadow.h — the lit-model scene: a turning torus lit by a light the user turns.
#pragma once

#include "engine/include/types.h"

extern VECTOR cubeang, cubepos, light_source_pos, light_source_ang;
extern VECTOR* conv_orignormals;

void InitShadow();
void ControlShadow();
void DrawLightSource();
void BuildShadowPal();
