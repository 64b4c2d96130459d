// How many threads a frame's bands may use, from what bounds the processors
// this process can keep busy: the machine's hardware threads, the affinity
// mask (taskset, a container's cpuset) and the control group's CPU quota.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace pixconv::detail {

// Where the counts come from: the running system's, or a table in tests.
struct ProcessorSource {
    std::function<unsigned()> hardwareThreads;  // 0: unknown
    std::function<unsigned()> affinityThreads;  // processors in the affinity mask; 0: unknown
    // A file's contents, or nothing where it does not exist or cannot be read.
    std::function<std::optional<std::string>(const std::string& path)> readFile;
};

ProcessorSource systemProcessorSource();

// The control group's CPU quota in processors (quota over period), or 0 where
// none is set or none can be read: cgroup v2's cpu.max, else v1's
// cpu.cfs_quota_us over cpu.cfs_period_us, of the process's own group and of
// every group above it (the tightest one holds).
double cgroupProcessorQuota(const ProcessorSource& source);

// The processors this process can keep busy: the least of the three bounds
// that are known (a fractional quota rounded up), at least 1.
unsigned usableProcessors(const ProcessorSource& source);

// The most threads a frame is split over when that many processors are usable.
unsigned bandThreadsFor(unsigned usable);

// Tests only: the band count this process uses in place of its processors'
// (0: theirs). Takes effect only before the process's first conversion.
void setFrameBandThreadsBeforeFirstUse(unsigned n);

}  // namespace pixconv::detail
