// shadow.cpp — the lit-model scene (placeholder entry points until the scene lands).
#include "demo/shadow.h"

void InitShadow() {}
void ControlShadow() {}
