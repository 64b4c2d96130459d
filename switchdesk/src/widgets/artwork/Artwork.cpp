// Registers the artwork resource painted at build time, once per process.
#include "../Artwork.h"

#include <QtGlobal>

// The resource data is compiled from the generated collection (see the
// widgets CMakeLists); naming its initialiser keeps the object in the link.
static void registerArtwork() { Q_INIT_RESOURCE(widgets_artwork); }

void initWidgetArtwork()
{
    static const bool done = (registerArtwork(), true);
    Q_UNUSED(done);
}
