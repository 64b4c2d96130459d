// Registration of the program's built-in control artwork.
#pragma once

// Registers the program's own control artwork (":/Common_...", ":/Sidebar_...",
// ":/Footer_..." pictures at 1x and 2x) with Qt's resource system. Safe to
// call many times; controls that load artwork call it themselves.
void initWidgetArtwork();
