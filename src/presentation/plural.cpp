/*
 * Chooses among three Russian word forms by the last one and two digits of a count, and builds the
 * number with its word from that choice.
 */
#include "presentation/plural.h"

namespace orvane {

PluralForm pluralFormRu(qint64 n)
{
    // Non-negative remainders also for negative counts.
    const qint64 r10 = ((n % 10) + 10) % 10;
    const qint64 r100 = ((n % 100) + 100) % 100;
    if (r10 == 1 && r100 != 11) {
        return PluralForm::One;
    }
    // 112 has remainders 2 and 12, so it is Many, while 22 is Few.
    if (r10 == 0 || r10 >= 5 || (r100 >= 11 && r100 <= 14)) {
        return PluralForm::Many;
    }
    return PluralForm::Few;
}

// Returns a reference to one of the arguments, so it must not outlive them.
const QString &pluralWordRu(qint64 n, const QString &one, const QString &few, const QString &many)
{
    switch (pluralFormRu(n)) {
    case PluralForm::One:
        return one;
    case PluralForm::Few:
        return few;
    case PluralForm::Many:
        break;
    }
    return many;
}

QString pluralRu(qint64 n, const QString &one, const QString &few, const QString &many)
{
    return QString::number(n) + u' ' + pluralWordRu(n, one, few, many);
}

} // namespace orvane
