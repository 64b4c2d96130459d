// The top-level areas of a profile, in the order of the file, and the seam
// through which each area's node classes join the tree: every area has a
// factory; an area whose nodes are not built yet gets a placeholder that
// answers "nothing here" (S_FALSE) and so is left out of every profile.
#pragma once

#include "qmxsdk/QMXSwitcherAPI.h"

#include <QString>
#include <QStringList>

#include <functional>

class ProfileNode;
class ProfileTreeGUI;

struct ProfileTopLevelContext {
    IQMXSwitcher* switcher = nullptr;
    ProfileTreeGUI* tree = nullptr;
    // The root as far as it is built: earlier areas are its children
    // (the media pool node looks up the media players node there).
    ProfileNode* root = nullptr;
};

using ProfileTopLevelFactory = std::function<ProfileNode*(const ProfileTopLevelContext&)>;

// "MixEffectBlocks", "DownstreamKeys", ..., "MacroControl".
QStringList profileTopLevelElements();

// Replaces the factory of an area (null restores the placeholder). Callable
// from any thread; the trees made afterwards use it.
void registerProfileTopLevelNode(const QString& elementName, ProfileTopLevelFactory factory);
void resetProfileTopLevelNodes();

// The area's node for one tree (never null for a known element name).
ProfileNode* createProfileTopLevelNode(const QString& elementName, const ProfileTopLevelContext& context);
