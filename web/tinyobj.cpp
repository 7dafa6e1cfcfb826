// tinyobj.cpp — the OBJ library's code for the page's model build (the native build links the
// system's library, built from this same header, with floats as here).
#define TINYOBJLOADER_IMPLEMENTATION
#include <tiny_obj_loader.h>
