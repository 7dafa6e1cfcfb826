// scenes_internal.h — what the scenes keep for their tests: the plain forms their fast drawing
// must equal.
#pragma once

// The bump map pixel by pixel, by the formula DrawBumpMap must equal.
void DrawBumpMapPlain();

// The frustum's pictures with every grid point tested against the four planes, as SetupFrustrum
// must draw them.
void SetupFrustrumPlain();
