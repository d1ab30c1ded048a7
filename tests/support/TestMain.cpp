// Test entry: one Qt application object for the whole run, on the offscreen platform,
// with the locale and the time zone pinned so that results do not depend on the host.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <cstdlib>
#include <ctime>

#ifdef WEXLO_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!getenv("WEXLO_TEST_KEEP_TZ"))
        setenv("TZ", "UTC", 1);
    tzset();
    // Windows that a test makes register in a runtime folder of this run alone, where neither
    // other test runs nor the user's own windows meet them.
    QTemporaryDir runtime(QDir::tempPath() + "/wexlo-run-XXXXXX");
    if (runtime.isValid())
        setenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()).constData(), 1);
    testing::InitGoogleTest(&argc, argv);
    TestApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    return RUN_ALL_TESTS();
}
