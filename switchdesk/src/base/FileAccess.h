// What the program says when a file it was given cannot be read, and names
// built from a user's name cut to what one directory entry may hold. Every
// upload path and every name builder goes through here, so that the user
// always sees the system's own reason ("Permission denied", "Input/output
// error") and a long name never fails the write it was made for.
#pragma once

#include "util/FileNames.h"

#include <QString>
#include <QUrl>
#include <QVector>

// "Could not read “<path>”: <reason>." with native separators.
QString readFailureText(const QString& path, const QString& reason);

// Empty when the file or folder opens for reading and its first byte reads;
// otherwise readFailureText with the system's reason. Never blocks on a pipe.
QString fileReadProblem(const QString& path);

// The problem of the first local file of the list that cannot be read;
// empty when every one can.
QString firstReadProblem(const QVector<QUrl>& urls);

// stem + tail with the stem cut at a character so that the UTF-8 name fits
// in limit bytes (QMX::Util::fitFileName).
QString fitFileName(const QString& stem, const QString& tail, int limit = int(QMX::Util::kMaxFileNameBytes));

// text cut at a character so that its UTF-8 form fits in limit bytes, as for
// a text field of the switcher's.
inline QString fitUtf8Bytes(const QString& text, int limit) { return fitFileName(text, QString(), limit); }
