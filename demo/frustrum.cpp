// frustrum.cpp — the frustum scene (placeholder entry points until the scene lands).
#include "demo/frustrum.h"

void InitFrustrum() {}
void ControlFrustrum() {}
