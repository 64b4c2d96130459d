#include "RiffChunks.h"

namespace MediaLib {
namespace Riff {

Id streamId(int stream, const char (&suffix)[3])
{
    return Id{{char('0' + (stream / 10) % 10), char('0' + stream % 10), suffix[0], suffix[1]}};
}

Id indexId(int stream) { return Id{{'i', 'x', char('0' + (stream / 10) % 10), char('0' + stream % 10)}}; }

} // namespace Riff
} // namespace MediaLib
