// The top-level areas in the order they are written, and the factories that
// build each area's nodes (a placeholder for an area not registered).
#include "ProfileTopLevel.h"

#include "ProfileNode.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace {

struct Area {
    const char* element;
    const char* group; // null: not offered in the parts dialog
    const char* item;
};

// The order in which the areas are written.
const Area kAreas[] = {
    {"MixEffectBlocks", nullptr, nullptr},
    {"DownstreamKeys", nullptr, nullptr},
    {"ColorGenerators", nullptr, nullptr},
    {"Auxiliaries", "Other", "Auxiliary"},
    {"Settings", "Other", "Settings"},
    {"AudioMixer", "Audio", "Audio Mixer"},
    {"MediaPlayers", nullptr, nullptr},
    {"SuperSource", "SuperSource", "SuperSource"},
    {"MediaPool", "Media", "Media Pool"},
    {"CameraControl", "Camera", "Camera Settings"},
    {"MacroPool", "Macro", "Macros"},
    {"MacroControl", "Macro", "Macros"},
};

// An area whose nodes are not part of the program yet: set up and selected,
// but never present, so it is neither written nor restored nor offered.
class ProfileAreaPlaceholder : public ProfileNode {
public:
    explicit ProfileAreaPlaceholder(const Area& area)
        : ProfileNode(QString::fromLatin1(area.element),
                      area.group ? QString::fromLatin1(area.group) : QString(),
                      area.item ? QString::fromLatin1(area.item) : QString())
    {
    }
    HRESULT getFromApi(const QString&) override { return S_FALSE; }
    HRESULT readXml(const QString&) override { return S_FALSE; }
};

struct Registry {
    QMutex mutex;
    QHash<QString, ProfileTopLevelFactory> factories;
};

Registry& registry()
{
    static Registry r;
    return r;
}

} // namespace

QStringList profileTopLevelElements()
{
    QStringList names;
    for (const Area& a : kAreas)
        names << QString::fromLatin1(a.element);
    return names;
}

void registerProfileTopLevelNode(const QString& elementName, ProfileTopLevelFactory factory)
{
    QMutexLocker lock(&registry().mutex);
    if (factory)
        registry().factories.insert(elementName, std::move(factory));
    else
        registry().factories.remove(elementName);
}

void resetProfileTopLevelNodes()
{
    QMutexLocker lock(&registry().mutex);
    registry().factories.clear();
}

ProfileNode* createProfileTopLevelNode(const QString& elementName, const ProfileTopLevelContext& context)
{
    ProfileTopLevelFactory factory;
    {
        QMutexLocker lock(&registry().mutex);
        factory = registry().factories.value(elementName);
    }
    if (factory)
        if (ProfileNode* node = factory(context))
            return node;
    for (const Area& a : kAreas)
        if (elementName == QLatin1String(a.element))
            return new ProfileAreaPlaceholder(a);
    return nullptr;
}
