// The files a save writes (the profile, its folders, its media) fail with
// the system's own reason and the path: "no space left on device" sends the
// user after the real problem where a bare "could not be written" does not.
#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

// "Could not write “<path>”: No space left on device." for an errno value.
QString profileWriteFailure(const QString& path, int error);

// Makes the folder and its missing parents; on failure the reason.
bool makeProfileFolder(const QString& folder, QString* reason);

// Copies a file byte for byte, replacing the destination only once the copy
// is whole; on failure the reason and no partial destination.
bool copyProfileFile(const QString& source, const QString& destination, QString* reason);

// A seam for tests: asked before each file or folder a save writes; a
// non-zero errno makes that write fail with it. Null removes the hook.
using ProfileWriteHook = std::function<int(const QString& path)>;
void setProfileWriteHook(ProfileWriteHook hook);
// The errno the hook gives for the path; 0 without a hook.
int profileWriteHookError(const QString& path);

// The longest file name, in bytes of the local encoding, that a save may
// use: the file system's limit less the suffix of the temporary file the
// profile is first written to.
int profileFileNameLimit();

// Saves are named by the second they start in, and a second may see two of
// them: the path for the first second from `time` on whose path is not
// taken (`taken` is asked for each), so that a save never replaces, or on
// failure removes, the one before it. The stamp keeps its format, so every
// reader of the names still knows the file, and a later save still sorts
// after an earlier one.
QString firstFreeStampedPath(QDateTime time, const std::function<QString(const QDateTime&)>& pathAt,
                             const std::function<bool(const QString&)>& taken);
