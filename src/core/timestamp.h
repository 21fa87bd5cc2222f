#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

namespace orvane {

// A point in time as the backend and the saved state carry it: either a UTC
// instant (written with "Z") or a local time (written without an offset), with
// microsecond precision. QDateTime alone stops at milliseconds, so the extra
// three digits travel beside it.
class Timestamp
{
public:
    Timestamp() = default;

    // The current local time.
    [[nodiscard]] static Timestamp nowLocal();
    // The current time as a UTC instant.
    [[nodiscard]] static Timestamp nowUtc();
    [[nodiscard]] static Timestamp fromUsecs(qint64 usecsSinceEpoch, bool utc);
    [[nodiscard]] static Timestamp fromDateTime(const QDateTime &dateTime, int extraMicros = 0);

    // ISO-8601: date, "T" or a blank, time, optional fraction, optional "Z" or
    // offset. A zone designator gives a UTC instant, none gives a local time.
    [[nodiscard]] static std::optional<Timestamp> parse(QStringView text);
    // parse(), or the current local time when missing or unparsable.
    [[nodiscard]] static Timestamp parseOrNow(QStringView text);

    // "2024-05-01T10:00:00.000" (local) or "...Z" (UTC); six fraction digits
    // when the microseconds are not zero.
    [[nodiscard]] QString toIso() const;

    [[nodiscard]] bool isValid() const { return m_dateTime.isValid(); }
    [[nodiscard]] bool isUtc() const;
    [[nodiscard]] qint64 usecsSinceEpoch() const;
    [[nodiscard]] const QDateTime &dateTime() const { return m_dateTime; }
    [[nodiscard]] int extraMicros() const { return m_extraMicros; }
    [[nodiscard]] Timestamp toLocal() const;

    friend bool operator==(const Timestamp &a, const Timestamp &b)
    {
        return a.usecsSinceEpoch() == b.usecsSinceEpoch() && a.isUtc() == b.isUtc();
    }
    friend bool operator<(const Timestamp &a, const Timestamp &b) { return a.usecsSinceEpoch() < b.usecsSinceEpoch(); }

private:
    QDateTime m_dateTime; // millisecond precision, Qt::UTC or Qt::LocalTime
    int m_extraMicros = 0; // 0..999, below the millisecond
};

} // namespace orvane
