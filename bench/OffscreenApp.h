#pragma once

#include "ui/motion/AnimationDriver.h"

#include <QApplication>

#include <cstdlib>

namespace varnelle::bench {

// The process's one QApplication, on the offscreen platform, made on first use: every
// benchmark that paints widgets shares it.
inline QApplication& offscreenApp()
{
    static int argc = 1;
    static char name[] = "varnelle-bench";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        auto* app = new QApplication(argc, argv);
        AnimationDriver::install(*app); // as the application's main() does
        return app;
    }();
    return *instance;
}

} // namespace varnelle::bench
