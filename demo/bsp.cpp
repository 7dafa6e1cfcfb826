// bsp.cpp — the BSP scene (placeholder entry points until the scene lands).
#include "demo/bsp.h"

void InitBsp() {}
void ControlBsp() {}
