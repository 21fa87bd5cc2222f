#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

namespace orvane {

// A point in time as the backend and the saved state carry it: either a UTC
// instant (written with "Z") or a local time (written without an offset), with
// microsecond precision. It is kept as microseconds since the epoch; the
// calendar form (and its time-zone lookup) is only worked out when asked for,
// since most events are stamped far more often than they are written out.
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

    [[nodiscard]] bool isValid() const { return m_valid; }
    [[nodiscard]] bool isUtc() const { return m_utc; }
    [[nodiscard]] qint64 usecsSinceEpoch() const { return m_usecs; }
    // Millisecond precision, Qt::UTC or Qt::LocalTime.
    [[nodiscard]] QDateTime dateTime() const;
    // The microseconds below the millisecond, 0..999.
    [[nodiscard]] int extraMicros() const;
    [[nodiscard]] Timestamp toLocal() const;

    friend bool operator==(const Timestamp &a, const Timestamp &b)
    {
        return a.usecsSinceEpoch() == b.usecsSinceEpoch() && a.isUtc() == b.isUtc();
    }
    friend bool operator<(const Timestamp &a, const Timestamp &b) { return a.usecsSinceEpoch() < b.usecsSinceEpoch(); }

private:
    qint64 m_usecs = 0;
    bool m_utc = false;
    bool m_valid = false;
};

// The moment the local clock shows `time` on `date`, as a person means it: a
// time that a summer-time change skips keeps the offset from before the
// change (02:30 in Europe/Berlin is 03:30 then), and of a doubled hour the
// first occurrence is meant, so nothing is skipped or met twice.
[[nodiscard]] QDateTime localWallClock(const QDate &date, const QTime &time);

} // namespace orvane
