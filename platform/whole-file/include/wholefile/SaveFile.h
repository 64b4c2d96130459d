// Finishing a QSaveFile whole or not at all. Every QSaveFile of the suite
// ends here rather than in commit() alone: Qt 5's commit() gives the file
// its name even when the flush of its last buffered bytes falls short (a
// full disk), which would put a file cut short in place of a good one.
#pragma once

#include <QByteArray>
#include <QString>

class QSaveFile;

namespace wholefile {

// Writes out what `file` still buffers, syncs it and gives it its name.
// On failure the writing is cancelled, the file that had the name stays as
// it was, and `reason` (when given) holds the system's text of why.
bool commitSaveFile(QSaveFile& file, QString* reason = nullptr);

// `bytes` as the whole content of `path` through a QSaveFile, or nothing.
bool saveFileWhole(const QString& path, const QByteArray& bytes, QString* reason = nullptr);

} // namespace wholefile
