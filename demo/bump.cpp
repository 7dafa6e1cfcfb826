// bump.cpp — the bump-map scene (placeholder entry points until the scene lands).
#include "demo/bump.h"

void Init2dBumpMap() {}
void Control2dBumpMap() {}
