/*
 * Runs the GoogleTest cases while a Qt application object is alive, with widget support only when
 * ORVESSA_TEST_WIDGETS is defined.
 */
#include <gtest/gtest.h>

#ifdef ORVESSA_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    TestApplication application(argc, argv);
    TestApplication::setApplicationName(QStringLiteral("orvessa_vizid_tests"));
    return RUN_ALL_TESTS();
}
