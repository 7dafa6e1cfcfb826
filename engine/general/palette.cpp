// palette.cpp — loading the DAC (through its ports and through the video BIOS) and the two
// raster-time colours: DAC colour 0 and the border (overscan) register.
#include "engine/general/general.h"
#include "platform/device.h"

void Set_Palette(const uint8_t* palette) {
    platform::dac_write_index(0);
    for (int i = 0; i < 768; i++) platform::dac_write_data(palette[i]);
}

void SETPALETTE(const uint8_t* palette) { platform::bios_load_dac(0, 256, palette); }

void SET_BORDER(uint32_t rgb) {
    platform::dac_write_index(0);
    platform::dac_write_data(static_cast<uint8_t>(rgb));
    platform::dac_write_data(static_cast<uint8_t>(rgb >> 8));
    platform::dac_write_data(static_cast<uint8_t>(rgb >> 16));
}

void RASTERTIMER(int32_t colour) {
    // 0x31: register 11h (overscan) with the palette address source bit, so the display stays on.
    platform::attr_write(0x31);
    platform::attr_write(static_cast<uint8_t>(colour));
}
