// scenes_internal.h — what the scenes keep for their tests: the plain forms their fast drawing
// must equal.
#pragma once

// The bump map pixel by pixel, by the formula DrawBumpMap must equal.
void DrawBumpMapPlain();
