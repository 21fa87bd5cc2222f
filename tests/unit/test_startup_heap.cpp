#include "ui/startup_heap.h"

#include <QTest>

#include <cstdint>
#include <cstdlib>

#if defined(__linux__) && defined(__GLIBC__)
#include <unistd.h>
#endif

using namespace orvane;

class TestStartupHeap : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The heap grows by what was asked at once, keeps it through the start,
    // and hands the free part back after release().
    void growsOnceAndGivesBack()
    {
#if defined(__linux__) && defined(__GLIBC__)
        constexpr std::size_t asked = 12 << 20;
        const auto before = reinterpret_cast<std::uintptr_t>(sbrk(0));
        startupHeap::prepare(asked);
        const auto grown = reinterpret_cast<std::uintptr_t>(sbrk(0));
        QVERIFY2(grown - before >= asked, qPrintable(QString::number(grown - before)));

        // A large free at the top leaves the grown heap as it is meanwhile...
        // Through a volatile pointer: the compiler may drop a malloc() freed unused.
        void *volatile block = std::malloc(256 * 1024);
        QVERIFY(block);
        std::free(block);
        QCOMPARE(reinterpret_cast<std::uintptr_t>(sbrk(0)), grown);

        // ...and trims it once the start is over.
        startupHeap::release();
        block = std::malloc(256 * 1024);
        std::free(block);
        QVERIFY(reinterpret_cast<std::uintptr_t>(sbrk(0)) < grown - asked / 2);

        // Nothing is left armed: a second release changes nothing, and a
        // size the allocator cannot keep is refused.
        startupHeap::release();
        startupHeap::prepare(std::size_t(1) << 40);
        QVERIFY(reinterpret_cast<std::uintptr_t>(sbrk(0)) < grown);
#else
        QSKIP("the start-up heap is prepared on Linux with glibc only");
#endif
    }
};

QTEST_GUILESS_MAIN(TestStartupHeap)
#include "test_startup_heap.moc"
