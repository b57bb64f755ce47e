// The site window's own tests: offscreen, with their settings in this process's test folder, so
// no test reads or changes the settings of the person running them.

#include "tests/support/test_temp_root.h"

#include <QApplication>
#include <QSettings>

#include <gtest/gtest.h>

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    pairvane::testing::useTestTempRoot();
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Tallygate"));
    QApplication::setApplicationName(QStringLiteral("pairvane-site-gui-tests"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       pairvane::testing::testTempRoot() + QStringLiteral("/settings"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
