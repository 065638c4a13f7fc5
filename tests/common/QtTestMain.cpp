#include <gtest/gtest.h>
#include <openssl/crypto.h>

#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef VARNELLE_TEST_GUI
#include "ui/motion/AnimationDriver.h"

#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv)
{
    // Every test runs in a home of its own, never the machine's: what a test reads or writes
    // in a person's folders without making a home of its own (Qt's own settings among it)
    // lands here, and a machine whose home does not exist, as a package builder's, runs the
    // same tests. A test that makes its own home points these elsewhere for its time.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/varnelle-test-home-XXXXXX"));
    if (!home.isValid() || !QDir(home.path()).mkpath(QStringLiteral("home"))) {
        std::fprintf(stderr, "could not make the tests' own home folder\n");
        return 1;
    }
    const std::string homeFolder = home.path().toStdString() + "/home";
    ::setenv("HOME", homeFolder.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (homeFolder + "/.config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (homeFolder + "/.local/share").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (homeFolder + "/.cache").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (homeFolder + "/.local/state").c_str(), 1);
    // Tests never open a real window or talk to the person's desktop.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Text is measured and drawn with the tests' own fonts, never the machine's: a machine
    // with more fonts installed would otherwise wrap and lay out some texts differently.
    ::setenv("FONTCONFIG_FILE", VARNELLE_TEST_FONTCONFIG, 1);
    // Threads of Qt's network stack can end after main() returns; were libcrypto to free its
    // locks at exit, such a thread would crash as it ends, and the sanitizers' report of that
    // crash deadlocks with the exit.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    TestApplication app(argc, argv);
#ifdef VARNELLE_TEST_GUI
    // As the application's main() does: widgets handed no driver of their own move on this
    // one. A test that checks a motion hands its widgets a driver of its own.
    varnelle::AnimationDriver::install(app);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
