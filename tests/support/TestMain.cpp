// Test entry: one Qt application object for the whole run, on the offscreen platform,
// with the locale and the time zone pinned so that results do not depend on the host.
#include <gtest/gtest.h>

#include <QLocale>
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
    testing::InitGoogleTest(&argc, argv);
    TestApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    return RUN_ALL_TESTS();
}
