// The link's sockets want a QCoreApplication, even in blocking mode.

#include "tests/support/test_temp_root.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Temporary files in this process's own folder, which a later run removes if this one is
    // killed.
    pairvane::testing::useTestTempRoot();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
