// system.cpp — the display layer over the emulated VGA, the keyboard handler and the shared globals.
#include "engine/system/system.h"

uint8_t* d_buffer = nullptr;
uint8_t* t_page = nullptr;
uint8_t* scratch_mem = nullptr;
uint8_t iff_palette[768];
int32_t INVERSE_TAB[200];
volatile uint8_t KMAP[128];
