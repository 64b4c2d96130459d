// The files a save writes (the profile, its folders, its media) fail with
// the system's own reason and the path: "no space left on device" sends the
// user after the real problem where a bare "could not be written" does not.
#pragma once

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
