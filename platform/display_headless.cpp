// display_headless.cpp — the display nobody watches: nothing is shown, and every retrace comes
// at once, so a run goes as fast as the machine draws.
#include "platform/display.h"

namespace platform {
namespace {

class Headless final : public Display {
  public:
    bool open(Host&, std::string*) override { return true; }
    void present(const uint8_t*, const uint8_t*, uint8_t, bool) override {}
    int64_t wait_retrace(int64_t tick) override { return tick + 1; }
    void close() override {}
    bool watched() const override { return false; }
};

}  // namespace

Display& headless_display() {
    static Headless display;
    return display;
}

}  // namespace platform
