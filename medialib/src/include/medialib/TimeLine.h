/*
 * Declares a purely abstract time line whose behaviour comes from the object that create returns
 * for a given media format. Callers hold clips and the line itself through shared_ptr, and edit
 * the list, step through it or convert between positions and clips. Editing and file calls report
 * an Errors::Error, stepping and lookup calls a bool, and clips or start positions come back
 * through reference parameters.
 */
#pragma once
// A time line: clips sharing one media format, played or recorded in turn.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "medialib/Errors.h"
#include "medialib/MediaFormat.h"
#include "medialib/Messages.h"

namespace MediaLib {

// A forward declaration is enough here, since the interface handles clips solely through
// shared_ptr; code that looks inside a clip needs its full definition.
class Clip;

class TimeLine : public TimeLineView {
public:
    using ClipPtr = std::shared_ptr<Clip>;

    virtual ~TimeLine() = default;
    virtual Errors::Error importEdl(const std::u16string& path, bool dropFrame, uint8_t& flag) = 0;
    virtual Errors::Error loadClipList(const std::u16string& path) = 0;
    virtual Errors::Error addClip(const ClipPtr& clip) = 0;
    virtual Errors::Error removeClip(const ClipPtr& clip) = 0;
    virtual Errors::Error insertClip(const ClipPtr& after, const ClipPtr& clip) = 0;
    virtual Errors::Error setClips(const std::vector<ClipPtr>& clips) = 0;
    virtual void startClips() = 0;
    virtual Errors::Error exportEdl(const std::u16string& path, int option) = 0;
    virtual void clips(std::vector<ClipPtr>& out) const = 0;
    virtual unsigned clipCount() const = 0;
    virtual bool isEmpty() const = 0;
    virtual void currentClip(ClipPtr& out) const = 0;
    virtual bool selectClip(const ClipPtr& clip) = 0;
    virtual bool setCurrentIndex(unsigned index) = 0;
    virtual bool next(bool wrap) = 0;
    virtual bool previous(bool wrap) = 0;
    virtual bool first() = 0;
    virtual bool previousIsSameClip(const ClipPtr& clip, bool wrap) const = 0;
    // Overrides the view's method yet stays pure, so a concrete time line must supply the format
    // itself. It returns a reference, so the format has to outlive the call.
    const MediaFormat& format() const override = 0;
    virtual int64_t duration() const = 0;
    virtual bool clipAt(int64_t position, ClipPtr& clip, int64_t& start) const = 0;
    virtual bool clipStart(const ClipPtr& clip, int64_t& start) const = 0;
    virtual double progressAt(const MediaTime& time) const = 0;
    virtual int64_t positionAt(double fraction) const = 0;
    virtual int64_t wrapPosition(int64_t position) const = 0;

    // Made by the time-line implementation.
    static std::shared_ptr<TimeLine> create(const MediaFormat& format);
};

} // namespace MediaLib
