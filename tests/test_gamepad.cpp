// test_gamepad.cpp — game controllers as keys, through SDL's virtual joysticks: each control's
// key, sticks and triggers past half travel, a key held while any control holds it, and pads
// plugged in and out while the keys are down.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "platform/gamepad.h"
#include "support/virtual_pad.h"

using namespace platform;

namespace {

struct KeyChange {
    uint16_t code;
    bool down;
    bool operator==(const KeyChange&) const = default;
};
void PrintTo(const KeyChange& c, std::ostream* os) { *os << (c.down ? "down 0x" : "up 0x") << std::hex << c.code; }
std::vector<KeyChange> changes;
void Record(uint16_t code, bool down) { changes.push_back({code, down}); }

// Changes reported together in no particular order, by code.
std::vector<KeyChange> Sorted(std::vector<KeyChange> v) {
    std::sort(v.begin(), v.end(), [](const KeyChange& a, const KeyChange& b) { return a.code < b.code; });
    return v;
}

// Hands every waiting event to the pads; the key changes since the last call.
std::vector<KeyChange> Events() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) gamepad_event(e, Record);
    std::vector<KeyChange> got;
    got.swap(changes);
    return got;
}

// A virtual pad, plugged in and out.
struct VirtualPad {
    SDL_Joystick* joystick = nullptr;
    SDL_JoystickID id = -1;
    void Attach() {
        joystick = AttachVirtualPad();
        ASSERT_NE(joystick, nullptr) << SDL_GetError();
        id = SDL_JoystickInstanceID(joystick);
    }
    void Detach() {
        int index = -1;
        for (int i = 0; i < SDL_NumJoysticks(); i++)
            if (SDL_JoystickGetDeviceInstanceID(i) == id) index = i;
        SDL_JoystickClose(joystick);
        ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0) << SDL_GetError();
    }
    void Button(SDL_GameControllerButton b, bool down) { SDL_JoystickSetVirtualButton(joystick, b, down); }
    // A controller axis value: sticks -32768..32767; triggers 0..32767, which the virtual
    // joystick's axis gives over its whole range.
    void Axis(SDL_GameControllerAxis a, int value) {
        bool trigger = a == SDL_CONTROLLER_AXIS_TRIGGERLEFT || a == SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
        SDL_JoystickSetVirtualAxis(joystick, a, static_cast<Sint16>(trigger ? value * 2 - 32768 : value));
    }
};

struct Pads : testing::Test {
    void SetUp() override {
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        gamepads_open();
        ASSERT_NE(SDL_WasInit(SDL_INIT_GAMECONTROLLER), 0u);
    }
    void TearDown() override {
        gamepads_close(Record);
        SDL_Quit();
    }
};

}  // namespace

TEST_F(Pads, EachControlIsItsKey) {
    VirtualPad pad;
    pad.Attach();
    Events();
    const struct {
        SDL_GameControllerButton button;
        uint16_t code;
    } buttons[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, 0xE048},    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0xE050},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0xE04B},  {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0xE04D},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0x4A}, {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0x4E},
        {SDL_CONTROLLER_BUTTON_BACK, 0x01},         {SDL_CONTROLLER_BUTTON_START, pad_pause},
    };
    for (const auto& b : buttons) {
        pad.Button(b.button, true);
        EXPECT_EQ(Events(), (std::vector<KeyChange>{{b.code, true}})) << SDL_GameControllerGetStringForButton(b.button);
        pad.Button(b.button, false);
        EXPECT_EQ(Events(), (std::vector<KeyChange>{{b.code, false}}))
            << SDL_GameControllerGetStringForButton(b.button);
    }
    for (SDL_GameControllerButton other :
         {SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_B, SDL_CONTROLLER_BUTTON_X, SDL_CONTROLLER_BUTTON_Y,
          SDL_CONTROLLER_BUTTON_GUIDE, SDL_CONTROLLER_BUTTON_LEFTSTICK}) {
        pad.Button(other, true);
        pad.Button(other, false);
        EXPECT_EQ(Events(), std::vector<KeyChange>{}) << SDL_GameControllerGetStringForButton(other);
    }
    const struct {
        SDL_GameControllerAxis axis;
        int full;
        uint16_t code;
    } axes[] = {
        {SDL_CONTROLLER_AXIS_LEFTX, -32768, 0xE04B},      {SDL_CONTROLLER_AXIS_LEFTX, 32767, 0xE04D},
        {SDL_CONTROLLER_AXIS_LEFTY, -32768, 0xE048},      {SDL_CONTROLLER_AXIS_LEFTY, 32767, 0xE050},
        {SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767, 0xE052}, {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767, 0xE053},
    };
    for (const auto& a : axes) {
        const std::string what = SDL_GameControllerGetStringForAxis(a.axis) + std::string(a.full < 0 ? " -" : " +");
        const int sign = a.full < 0 ? -1 : 1;
        pad.Axis(a.axis, sign * 12000);  // a third of the way: nothing yet
        EXPECT_EQ(Events(), std::vector<KeyChange>{}) << what;
        pad.Axis(a.axis, sign * 20000);  // past half
        EXPECT_EQ(Events(), (std::vector<KeyChange>{{a.code, true}})) << what;
        pad.Axis(a.axis, a.full);
        pad.Axis(a.axis, sign * 12000);  // back, but not inside a third: still held
        EXPECT_EQ(Events(), std::vector<KeyChange>{}) << what;
        pad.Axis(a.axis, sign * 4000);
        EXPECT_EQ(Events(), (std::vector<KeyChange>{{a.code, false}})) << what;
        pad.Axis(a.axis, 0);
        Events();
    }
    for (SDL_GameControllerAxis other : {SDL_CONTROLLER_AXIS_RIGHTX, SDL_CONTROLLER_AXIS_RIGHTY}) {
        pad.Axis(other, 32767);
        pad.Axis(other, -32768);
        pad.Axis(other, 0);
        EXPECT_EQ(Events(), std::vector<KeyChange>{}) << SDL_GameControllerGetStringForAxis(other);
    }
    pad.Detach();
}

TEST_F(Pads, KeyHeldWhileAnyControlOfAnyPadHoldsIt) {
    VirtualPad one, two;
    one.Attach();
    two.Attach();
    Events();
    one.Button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
    EXPECT_EQ(Events(), (std::vector<KeyChange>{{0xE04D, true}}));
    one.Axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);  // the stick the same way: already down
    two.Button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
    EXPECT_EQ(Events(), std::vector<KeyChange>{});
    one.Button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false);
    one.Axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
    EXPECT_EQ(Events(), std::vector<KeyChange>{});
    two.Button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false);
    EXPECT_EQ(Events(), (std::vector<KeyChange>{{0xE04D, false}}));
    // A diagonal of the stick holds two arrows.
    one.Axis(SDL_CONTROLLER_AXIS_LEFTX, -32768);
    one.Axis(SDL_CONTROLLER_AXIS_LEFTY, -32768);
    EXPECT_EQ(Sorted(Events()), (std::vector<KeyChange>{{0xE048, true}, {0xE04B, true}}));
    one.Axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
    one.Axis(SDL_CONTROLLER_AXIS_LEFTY, 0);
    EXPECT_EQ(Sorted(Events()), (std::vector<KeyChange>{{0xE048, false}, {0xE04B, false}}));
    one.Detach();
    two.Detach();
}

TEST_F(Pads, PlugInAndOutWhileRunning) {
    VirtualPad pad;
    pad.Attach();
    Events();
    pad.Button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true);
    pad.Axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    EXPECT_EQ(Sorted(Events()), (std::vector<KeyChange>{{0x4E, true}, {0xE052, true}}));
    pad.Detach();  // pulled out with both held: their keys come up
    EXPECT_EQ(Sorted(Events()), (std::vector<KeyChange>{{0x4E, false}, {0xE052, false}}));
    VirtualPad again;  // plugged in again, it works again
    again.Attach();
    Events();
    again.Button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, true);
    EXPECT_EQ(Events(), (std::vector<KeyChange>{{0xE050, true}}));
    gamepads_close(Record);  // the window closing lets go of what is held (and of the pads)
    EXPECT_EQ(changes, (std::vector<KeyChange>{{0xE050, false}}));
    changes.clear();
}
