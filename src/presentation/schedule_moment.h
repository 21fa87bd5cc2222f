#pragma once

#include <QDateTime>
#include <QString>

namespace orvane {

// What the schedule dialog makes of a typed date and time: a local moment, or
// the sentence under the fields and the field it is about ("date" or "time").
struct ScheduleMoment {
    QDateTime at;
    QString error;
    QString field;

    [[nodiscard]] bool isValid() const { return at.isValid(); }
};

// A date "ДД.ММ.ГГГГ" and a time "ЧЧ:ММ" (one-digit parts and blanks around
// them allowed) as a local moment after `now`. A time that a summer-time
// change skips is read with the offset from before the change (02:30 is 03:30
// then), a doubled hour as its first occurrence, as a JavaScript Date reads them.
[[nodiscard]] ScheduleMoment parseScheduleMoment(const QString &date, const QString &time, const QDateTime &now);

// The moment the dialog proposes: an hour from `now`, moved up to a whole minute.
[[nodiscard]] QDateTime defaultScheduleMoment(const QDateTime &now);

} // namespace orvane
