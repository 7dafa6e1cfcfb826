// frustrum.h — the top-view visualisation of a two-dimensional view frustum.
#pragma once

#include <cstdint>

#include "engine/include/types.h"

struct PLANE {
    VECTOR normal;
    VECTOR origin;
};

extern PLANE frustrum_left, frustrum_right, frustrum_near, frustrum_far;
extern VECTOR ang;
extern uint8_t frustrum_cols[100 * 160];

void SetupFrustrumCols();
void SetupFrustrum();
void InitFrustrum();
void ControlFrustrum();
