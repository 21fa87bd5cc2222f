#include "core/timestamp.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <chrono>

namespace orvane {

namespace {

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
    static const QRegularExpression pattern(QStringLiteral(
        R"(^\s*(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?\s*(Z|z|[+-]\d{2}(?::?\d{2})?)?\s*$)"));
    const auto match = pattern.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const QDate date(match.capturedView(1).toInt(), match.capturedView(2).toInt(), match.capturedView(3).toInt());
    const int hour = match.capturedView(4).toInt();
    const int minute = match.capturedView(5).toInt();
    const int second = match.capturedView(6).isEmpty() ? 0 : match.capturedView(6).toInt();
    QString fraction = match.captured(7);
    fraction = fraction.left(6).leftJustified(6, QLatin1Char('0'));
    const int micros = fraction.toInt();
    const QTime time(hour, minute, second, micros / 1000);
    if (!date.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    const QString zone = match.captured(8);
    QDateTime dateTime;
    if (zone.isEmpty()) {
        dateTime = QDateTime(date, time, Qt::LocalTime);
    } else if (zone.compare(QLatin1String("Z"), Qt::CaseInsensitive) == 0) {
        dateTime = QDateTime(date, time, Qt::UTC);
    } else {
        const int sign = zone.startsWith(QLatin1Char('-')) ? -1 : 1;
        QString digits = zone.mid(1);
        digits.remove(QLatin1Char(':'));
        const int hours = digits.left(2).toInt();
        const int minutes = digits.size() >= 4 ? digits.mid(2, 2).toInt() : 0;
        if (hours > 23 || minutes > 59) {
            return std::nullopt;
        }
        dateTime = QDateTime(date, time, Qt::OffsetFromUTC, sign * (hours * 3600 + minutes * 60)).toUTC();
    }
    if (!dateTime.isValid()) {
        return std::nullopt;
    }
    return fromUsecs(dateTime.toMSecsSinceEpoch() * 1000 + micros % 1000, dateTime.timeSpec() == Qt::UTC);
}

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
    return QDateTime::fromMSecsSinceEpoch(floorDiv(m_usecs, 1000), m_utc ? Qt::UTC : Qt::LocalTime);
}

int Timestamp::extraMicros() const
{
    return int(m_usecs - floorDiv(m_usecs, 1000) * 1000);
}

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
    if (const int extra = extraMicros(); extra != 0) {
        text += QStringLiteral("%1").arg(extra, 3, 10, QLatin1Char('0'));
    }
    if (isUtc()) {
        text += QLatin1Char('Z');
    }
    return text;
}

} // namespace orvane
