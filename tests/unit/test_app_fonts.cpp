/*
 * Checks that the families AppFonts names are known to QFontDatabase, and that its warm-up, driven
 * by the event loop, stops once its callback refuses or its context object is destroyed.
 */
#include "ui/app_fonts.h"

#include <QFontDatabase>
#include <QTest>

#include <memory>

using namespace orvane;

class TestAppFonts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void facesAreRegistered()
    {
        AppFonts fonts;
        for (const QString &family : {fonts.sans(), fonts.mono(), fonts.icons()}) {
            QVERIFY2(QFontDatabase::families().contains(family), qPrintable(family));
        }
    }

    // One face per turn of the event loop, asked each time whether to go on.
    void warmUpStopsWhenNoLongerWorthIt()
    {
        int asked = 0;
        QObject context;
        AppFonts::warmUp(AppFonts::Screen::SignedIn, &context, [&asked] { return ++asked < 3; });
        // Nothing is asked inside the call itself; the first question waits for the event loop.
        QCOMPARE(asked, 0);
        QTRY_COMPARE(asked, 3);
        // The third answer was false (3 < 3), so more turns must bring no fourth question.
        QTest::qWait(20);
        QCOMPARE(asked, 3);
    }

    void warmUpEndsWithItsContext()
    {
        int asked = 0;
        auto context = std::make_unique<QObject>();
        AppFonts::warmUp(AppFonts::Screen::SignIn, context.get(), [&asked] {
            ++asked;
            return true;
        });
        QTRY_VERIFY(asked >= 1);
        context.reset();
        const int before = asked;
        QTest::qWait(20);
        QCOMPARE(asked, before);
    }
};

QTEST_MAIN(TestAppFonts)
#include "test_app_fonts.moc"
