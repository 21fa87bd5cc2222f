#pragma once

// A Qt Test main that runs the test in one time zone, set before anything
// reads the local zone: rules about summer time are tested where it exists.

#include <QCoreApplication>
#include <QTest>

#include <ctime>

#define ORVANE_TEST_MAIN_IN_ZONE(TestClass, zone)                                                                      \
    int main(int argc, char *argv[])                                                                                   \
    {                                                                                                                  \
        qputenv("TZ", zone);                                                                                           \
        tzset();                                                                                                       \
        QCoreApplication app(argc, argv);                                                                              \
        TestClass test;                                                                                                \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
