#pragma once

// What a person reads of a Markdown reply, for finding words in it: the
// markup the renderer turns into looks (emphasis marks, backticks, link
// targets, fences, heading and quote marks) is left out, so that "run make"
// finds "run `make`" and a link's address is not found where only its text
// shows. Table cells and lines stay apart, as they are drawn apart.
// An approximation of the renderer, cheap enough for thousands of replies.

#include <QString>
#include <QStringView>

namespace orvane {

[[nodiscard]] QString markdownShownText(QStringView markdown);

} // namespace orvane
