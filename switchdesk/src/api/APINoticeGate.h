// Keeps a wrapper's notices to the connection they belong to. A wrapper
// emits its change signals on the SDK's threads, and a receiver on the GUI
// thread gets them queued; one still queued when the wrapper lets go of its
// SDK object (a disconnect, another switcher) would otherwise reach the
// receiver after it has moved on, and show the ended connection's value over
// what the next switcher holds.
#pragma once

class QObject;

namespace api {

// Drops, where they are delivered on the GUI thread, the queued signals
// `wrapper` sent so far. Called by a wrapper once its sink no longer
// forwards (nothing more can be queued for the ended object); signals it
// sends after that, from a new object, are delivered as always. Any thread.
void dropQueuedNotices(const QObject* wrapper);

// Makes the gate ready on the GUI thread, where a wrapper is made: a wrapper
// let go of first on another thread then finds it in place.
void prepareNoticeGate();

} // namespace api
