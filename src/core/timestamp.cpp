/*
 * Keeps a moment as microseconds since the epoch plus a flag for UTC or local time, and converts
 * it to and from ISO-like text and QDateTime. Reading runs in two steps: splitTime checks the
 * shape of the text, then parse checks the values and works out the instant. QDateTime holds whole
 * milliseconds, so the microseconds below one travel beside it. localWallClock stands apart and
 * settles local times that a clock change skips or doubles.
 */
#include "core/timestamp.h"

#include <QTimeZone>

#include <chrono>

namespace orvane {

namespace {

// Rounds towards negative infinity, where C++ division rounds towards zero. Times before 1970 need
// it: -1 microsecond is millisecond -1 plus 999 microseconds, not millisecond 0 minus 1. `b` must
// not be zero.
qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

qint64 systemUsecs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// The fields of "YYYY-MM-DD[T ]hh:mm[:ss[(.|,)fraction]][ ][Z|z|+hh[[:]mm]|-hh[[:]mm]]",
// blanks allowed around it; absent fields are empty. Read by hand: saved
// states hold a thousand times, and this runs before the first frame.
struct TimeParts {
    // Views into the text given to splitTime, so they are valid only as long as that text is.
    QStringView year, month, day, hour, minute, second, fraction, zone;
};

bool isAsciiDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

bool isBlank(QChar c)
{
    return c.unicode() == u' ' || (c.unicode() >= u'\t' && c.unicode() <= u'\r');
}

// Moves `i` forward through the text; the take helpers advance it only on success. Ranges are not
// checked here, so month 13 passes and is refused later in parse.
std::optional<TimeParts> splitTime(QStringView s)
{
    const qsizetype n = s.size();
    qsizetype i = 0;
    const auto digitsAt = [&s, n](qsizetype at, qsizetype count) {
        if (at + count > n) {
            return false;
        }
        for (qsizetype k = at; k < at + count; ++k) {
            if (!isAsciiDigit(s[k])) {
                return false;
            }
        }
        return true;
    };
    // `count` digits at the reading place, taken; empty when they are not there.
    const auto takeDigits = [&](qsizetype count) {
        if (!digitsAt(i, count)) {
            return QStringView();
        }
        const QStringView taken = s.sliced(i, count);
        i += count;
        return taken;
    };
    const auto takeChar = [&](auto accepts) {
        if (i < n && accepts(s[i].unicode())) {
            ++i;
            return true;
        }
        return false;
    };
    const auto skipBlanks = [&] {
        while (i < n && isBlank(s[i])) {
            ++i;
        }
    };

    TimeParts p;
    skipBlanks();
    p.year = takeDigits(4);
    if (p.year.isEmpty() || !takeChar([](char16_t c) { return c == u'-'; })) {
        return std::nullopt;
    }
    p.month = takeDigits(2);
    if (p.month.isEmpty() || !takeChar([](char16_t c) { return c == u'-'; })) {
        return std::nullopt;
    }
    p.day = takeDigits(2);
    if (p.day.isEmpty() || !takeChar([](char16_t c) { return c == u'T' || c == u' '; })) {
        return std::nullopt;
    }
    p.hour = takeDigits(2);
    if (p.hour.isEmpty() || !takeChar([](char16_t c) { return c == u':'; })) {
        return std::nullopt;
    }
    p.minute = takeDigits(2);
    if (p.minute.isEmpty()) {
        return std::nullopt;
    }
    // The colon is taken only with two digits after it. In "10:30:5" it stays unread, and the end
    // check below refuses the whole text.
    if (i < n && s[i] == u':' && digitsAt(i + 1, 2)) {
        ++i;
        p.second = takeDigits(2);
        if (i + 1 < n && (s[i] == u'.' || s[i] == u',') && isAsciiDigit(s[i + 1])) {
            const qsizetype start = ++i;
            while (i < n && isAsciiDigit(s[i])) {
                ++i;
            }
            p.fraction = s.sliced(start, i - start);
        }
    }
    skipBlanks();
    if (i < n && (s[i] == u'Z' || s[i] == u'z')) {
        p.zone = s.sliced(i++, 1);
    } else if (i < n && (s[i] == u'+' || s[i] == u'-') && digitsAt(i + 1, 2)) {
        const qsizetype start = i;
        // Past the sign and the hour digits; minutes may follow with or without a colon.
        i += 3;
        if (digitsAt(i, 2)) {
            i += 2;
        } else if (i < n && s[i] == u':' && digitsAt(i + 1, 2)) {
            i += 3;
        }
        p.zone = s.sliced(start, i - start);
    }
    skipBlanks();
    // Anything left over refuses the text, including an incomplete part skipped above, such as the
    // ":3" of "+05:3".
    if (i != n) {
        return std::nullopt;
    }
    return p;
}

} // namespace

Timestamp Timestamp::fromUsecs(qint64 usecsSinceEpoch, bool utc)
{
    Timestamp t;
    t.m_usecs = usecsSinceEpoch;
    t.m_utc = utc;
    t.m_valid = true;
    return t;
}

Timestamp Timestamp::fromDateTime(const QDateTime &dateTime, int extraMicros)
{
    // The extra microseconds are clamped to 0..999 so that they cannot spill into the next
    // millisecond.
    if (!dateTime.isValid()) {
        return {};
    }
    // Offsets and zones name an instant; only a plain local time stays local.
    return fromUsecs(dateTime.toMSecsSinceEpoch() * 1000 + qBound(0, extraMicros, 999),
                     dateTime.timeSpec() != Qt::LocalTime);
}

Timestamp Timestamp::nowLocal()
{
    return fromUsecs(systemUsecs(), false);
}

Timestamp Timestamp::nowUtc()
{
    return fromUsecs(systemUsecs(), true);
}

std::optional<Timestamp> Timestamp::parse(QStringView text)
{
    const std::optional<TimeParts> match = splitTime(text);
    if (!match) {
        return std::nullopt;
    }
    const QDate date(match->year.toInt(), match->month.toInt(), match->day.toInt());
    const int hour = match->hour.toInt();
    const int minute = match->minute.toInt();
    const int second = match->second.isEmpty() ? 0 : match->second.toInt();
    // Pads or cuts the fraction to six digits, so its number is microseconds: "5" becomes 500000,
    // and "1234567" becomes 123456, cut and not rounded. No fraction gives 0.
    const QString fraction = match->fraction.left(6).toString().leftJustified(6, QLatin1Char('0'));
    const int micros = fraction.toInt();
    const QTime time(hour, minute, second, micros / 1000);
    // Qt refuses impossible values here, such as 30 February, hour 24 or second 60.
    if (!date.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    const QStringView zone = match->zone;
    QDateTime dateTime;
    if (zone.isEmpty()) {
        dateTime = QDateTime(date, time, Qt::LocalTime);
    } else if (zone.compare(QLatin1String("Z"), Qt::CaseInsensitive) == 0) {
        dateTime = QDateTime(date, time, Qt::UTC);
    } else {
        const int sign = zone.startsWith(QLatin1Char('-')) ? -1 : 1;
        QString digits = zone.mid(1).toString();
        digits.remove(QLatin1Char(':'));
        const int hours = digits.left(2).toInt();
        const int minutes = digits.size() >= 4 ? digits.mid(2, 2).toInt() : 0;
        if (hours > 23 || minutes > 59) {
            return std::nullopt;
        }
        // The offset itself is not kept: 10:00+03:00 becomes 07:00 UTC. Without toUTC the time
        // spec test below would mark such a time as local.
        dateTime = QDateTime(date, time, Qt::OffsetFromUTC, sign * (hours * 3600 + minutes * 60)).toUTC();
    }
    if (!dateTime.isValid()) {
        return std::nullopt;
    }
    // QTime took the whole milliseconds, so only the remainder is added: of 123456 microseconds,
    // 456. Adding is right before 1970 too: 23:59:59.999999Z on 31 December 1969 is -1000 + 999 =
    // -1.
    return fromUsecs(dateTime.toMSecsSinceEpoch() * 1000 + micros % 1000, dateTime.timeSpec() == Qt::UTC);
}

// The fallback is a valid local time, so the caller cannot tell it from one that was read.
Timestamp Timestamp::parseOrNow(QStringView text)
{
    if (auto parsed = parse(text)) {
        return *parsed;
    }
    return nowLocal();
}

QDateTime Timestamp::dateTime() const
{
    if (!m_valid) {
        return {};
    }
    // Drops the microseconds below a millisecond; extraMicros gives them.
    return QDateTime::fromMSecsSinceEpoch(floorDiv(m_usecs, 1000), m_utc ? Qt::UTC : Qt::LocalTime);
}

int Timestamp::extraMicros() const
{
    // Between 0 and 999 also for negative times, because the division rounds down.
    return int(m_usecs - floorDiv(m_usecs, 1000) * 1000);
}

// The instant stays the same; only the way it is shown and written changes.
Timestamp Timestamp::toLocal() const
{
    Timestamp t = *this;
    t.m_utc = false;
    return t;
}

QString Timestamp::toIso() const
{
    if (!m_valid) {
        return {};
    }
    QString text = dateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // Three more digits follow the milliseconds only when needed: .123456, but .123 for a whole
    // millisecond. The zero padding keeps the place value, as 7 extra microseconds must give
    // .123007 and not .1237.
    if (const int extra = extraMicros(); extra != 0) {
        text += QStringLiteral("%1").arg(extra, 3, 10, QLatin1Char('0'));
    }
    // A local time gets no suffix, and parse reads a text without a zone as local again.
    if (isUtc()) {
        text += QLatin1Char('Z');
    }
    return text;
}

QDateTime localWallClock(const QDate &date, const QTime &time)
{
    const QDateTime plain(date, time, Qt::LocalTime);
    if (!plain.isValid()) {
        // For a time the clock skipped, the offset from the start of that day is used. If 02:00
        // jumps to 03:00 and the day began at UTC+1, 02:30 means 01:30 UTC, which shows as 03:30.
        return QDateTime(date, time, Qt::OffsetFromUTC, date.startOfDay().offsetFromUtc()).toLocalTime();
    }
    // Which of a doubled hour's two Qt gives is not fixed: the first is meant.
    const QDateTime hourEarlier = plain.addSecs(-3600);
    // If the clock showed the same date and time an hour before, `plain` was the second pass of
    // the doubled hour. From the first pass, 02:30 would lead back to 01:30, and `plain` stands.
    if (hourEarlier.date() == date && hourEarlier.time() == time) {
        return hourEarlier;
    }
    return plain;
}

} // namespace orvane
