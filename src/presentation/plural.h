#pragma once

// The Russian plural rule, the one place every count in the interface is
// worded by (the views reach it through `Format`).

#include <QString>

namespace orvane {

enum class PluralForm { One, Few, Many };

// 1, 21, 101 -> One; 2-4, 22-24 -> Few; 0, 5-20, 11-14 of any hundred -> Many.
// A negative count takes the form of its non-negative remainders (-21 ends in 9).
[[nodiscard]] PluralForm pluralFormRu(qint64 n);

// The word form for n: "файл", "файла" or "файлов".
[[nodiscard]] const QString &pluralWordRu(qint64 n, const QString &one, const QString &few, const QString &many);

// n and the word form for it: 1 файл, 2 файла, 5 файлов, 21 файл.
[[nodiscard]] QString pluralRu(qint64 n, const QString &one, const QString &few, const QString &many);

} // namespace orvane
