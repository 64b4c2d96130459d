// Text for the pop-ups: they draw their message line by line without
// wrapping, so long lines are broken here to fit the message's width.
#pragma once

#include <QString>

// Breaks each line at blanks (or anywhere, for a word longer than a line,
// such as a path) so that no line is wider than `width` pixels in the
// pop-ups' message font.
QString wrapPopupText(const QString& text, int width = 390);
