// The screen tests share one application object for the whole run: the program's own,
// which reports the exceptions that reach its event loop.
#include <gtest/gtest.h>

#include <cstdlib>

#include "foundation/ui/view_principal.h"

// The embedded engine's exit handlers crash LeakSanitizer: this program turns it off (weak:
// the workflow tests' ground says the same).
extern "C" __attribute__((weak)) int __lsan_is_turned_off() { return 1; }

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (at build time) runs without the test environment: no display there.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    foundation::ui::TAplicacao app(argc, argv);
    return RUN_ALL_TESTS();
}
