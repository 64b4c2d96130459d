// Why the program's heap cannot be checked for large pages here, or empty.
#pragma once

#include <QFile>
#include <QString>

namespace apptest {

inline QString largePageHeapUnavailable()
{
    // A sanitizer brings an allocator of its own: the C library's heap,
    // which start-up reserves and advises, is not where blocks come from.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return QStringLiteral("a sanitizer's allocator stands in for the C library's heap");
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return QStringLiteral("a sanitizer's allocator stands in for the C library's heap");
#endif
#endif
    QFile thp(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
    if (!thp.open(QIODevice::ReadOnly) || thp.readAll().contains("[never]"))
        return QStringLiteral("the kernel offers no large pages");
    return {};
}

} // namespace apptest
