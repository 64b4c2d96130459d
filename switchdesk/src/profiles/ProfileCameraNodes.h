// The cameras' settings in a profile: one Parameter element per (camera,
// category, parameter) the switcher reports and this program knows, with one
// attribute per value, and two Property elements per camera for what only the
// camera page keeps (the coarse iris and the column lock).
#pragma once

#include "COMPtr.h"
#include "ProfileNode.h"
#include "ProfileProperty.h"

#include <QVariant>

struct CameraParameterInfo {
    std::uint32_t parameter;
    const char* name;
    std::uint32_t type; // 'ccvb', 'ccs8', 'ccs1', 'ccs3', 'ccs6' or 'ccfp'
    uint count;
    const char* values[4];
};

struct CameraCategoryInfo {
    std::uint32_t category;
    const char* name;
    const CameraParameterInfo* parameters;
    uint parameterCount;
    const ProfilePropertyEnumEntry* parameterNames;
};

extern const CameraCategoryInfo cameraControlCategories[];
extern const uint cameraControlCategoryCount;
const CameraParameterInfo* findCameraParameter(std::uint32_t category, std::uint32_t parameter);

class ProfileNodeCameraControl : public ProfileNode {
public:
    explicit ProfileNodeCameraControl(IQMXSwitcher* switcher);
    HRESULT setUp() override;
    const COMPtr<IQMXSwitcherCameraControl>& cameraControl() const { return m_cameraControl; }
    // The next (device, category, parameter) the switcher reports.
    bool nextTriple(std::uint32_t& device, std::uint32_t& category, std::uint32_t& parameter);
    // The next page setting: its camera (numbered from 1) and property number.
    bool nextProperty(uint& device, uint& property);
    // Whether the switcher has the camera (numbered from 1): one per
    // external input.
    bool hasCamera(uint device) const;

private:
    COMPtr<IQMXSwitcher> m_switcher;
    COMPtr<IQMXSwitcherCameraControl> m_cameraControl;
    COMPtr<IQMXSwitcherCameraControlParameterIterator> m_iterator;
    int m_nextCameraIndex = 0;
    int m_nextPropertyNumber = 0;
};

class ProfileNodeCCBase : public ProfileNode {
public:
    ProfileNodeCCBase(const QString& elementName, ProfileNodeCameraControl* cameraControl);
    // A value attribute of the type's kind, set when `initial` is valid;
    // false for a type this program does not know.
    bool addValueProperty(std::uint32_t type, const QString& name, const QVariant& initial = QVariant());

protected:
    ProfileNodeCameraControl* m_cameraControl;
    ProfilePropertyU32* m_device;
};

class ProfilePropertyParameter;

// Setting the category also chooses the names the parameter may take.
class ProfilePropertyCategory : public ProfilePropertyEnum {
public:
    explicit ProfilePropertyCategory(ProfilePropertyParameter* parameter);
    bool setU32(uint value) override;

private:
    ProfilePropertyParameter* m_parameter;
};

// Reading the parameter's name from a file adds the node's value attributes.
class ProfilePropertyParameter : public ProfilePropertyEnum {
public:
    explicit ProfilePropertyParameter(ProfileNodeCCBase* node);
    HRESULT readAttribute(const QXmlStreamAttribute& attribute) override;
    void setCategory(ProfilePropertyCategory* category) { m_category = category; }

private:
    ProfileNodeCCBase* m_node;
    ProfilePropertyCategory* m_category = nullptr;
};

class ProfileNodeCCParameter : public ProfileNodeCCBase {
public:
    explicit ProfileNodeCCParameter(ProfileNodeCameraControl* cameraControl);
    HRESULT getFromApi(const QString& path) override;
    HRESULT restoreToApi(const QString& path) override;
    ProfileNode* createListItem() override;

private:
    ProfilePropertyCategory* m_category;
    ProfilePropertyParameter* m_parameter;
};

class ProfilePropertyCCProperty : public ProfilePropertyEnum {
public:
    explicit ProfilePropertyCCProperty(ProfileNodeCCBase* node);
    HRESULT readAttribute(const QXmlStreamAttribute& attribute) override;

private:
    ProfileNodeCCBase* m_node;
};

class ProfileNodeCCProperty : public ProfileNodeCCBase {
public:
    explicit ProfileNodeCCProperty(ProfileNodeCameraControl* cameraControl);
    HRESULT getFromApi(const QString& path) override;
    HRESULT restoreToApi(const QString& path) override;
    ProfileNode* createListItem() override;

private:
    ProfilePropertyCCProperty* m_property;
};

void registerCameraProfileNodes();
