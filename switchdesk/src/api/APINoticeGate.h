// Keeps a wrapper's notices to the connection they belong to. A wrapper
// emits its change signals on the SDK's threads, and a receiver on any other
// thread (the GUI thread, or a worker with an event loop of its own) gets
// them queued; one still queued when the wrapper lets go of its SDK object
// (a disconnect, another switcher) would otherwise reach the receiver after
// it has moved on, and show the ended connection's value over what the next
// switcher holds.
#pragma once

class QObject;

namespace api {

// Drops, wherever they are delivered, the queued signals `wrapper` sent so
// far. Called by a wrapper once its sink no longer forwards (nothing more can
// be queued for the ended object); signals it sends after that, from a new
// object, are delivered as always. Any thread; a receiver on another thread
// than the caller's must not be destroyed meanwhile (Qt's rule for posting
// to an object).
void dropQueuedNotices(const QObject* wrapper);

// Makes the gate ready, once per process; a wrapper calls it when it takes
// an object.
void prepareNoticeGate();

} // namespace api
