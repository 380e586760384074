// Test main of the application shell tests: its windows need one
// QApplication for the whole run. Without a display the tests use Qt's
// offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The programs these tests start open no demo unless a test asks.
    if (!qEnvironmentVariableIsSet("KELVANE_DEMO"))
        qputenv("KELVANE_DEMO", "0");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
