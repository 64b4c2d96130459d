// The cameras' profile nodes: the table of known (category, parameter) pairs
// with their value types, one Parameter element per pair a camera reports,
// and the camera page's own settings per camera.
#include "ProfileCameraNodes.h"

#include "CameraControlModel.h"
#include "ProfileTopLevel.h"

#include <QXmlStreamAttribute>

#include <cstdint>
#include <limits>
#include <vector>

namespace {
constexpr std::uint32_t C(const char (&s)[5]) { return qmxFourCC(s); }

const std::uint32_t kFlags = C("ccvb"), kInt8 = C("ccs8"), kInt16 = C("ccs1"), kInt32 = C("ccs3"), kInt64 = C("ccs6"),
                    kDouble = C("ccfp");

const CameraParameterInfo kLens[] = {{3, "ApertureNormalised", kDouble, 1, {"value"}}};
const CameraParameterInfo kVideo[] = {
    {1, "SensorGain", kInt8, 1, {"value"}},
    {5, "Exposure", kInt32, 1, {"value"}},
    {8, "DetailLevel", kInt8, 1, {"value"}},
    {2, "ManualWhiteBalance", kInt16, 1, {"value"}},
};
const CameraParameterInfo kOutput[] = {{1, "TestPattern", kFlags, 1, {"value"}}};
const CameraParameterInfo kColour[] = {
    {0, "LiftAdjust", kDouble, 4, {"red", "green", "blue", "luma"}},
    {1, "GammaAdjust", kDouble, 4, {"red", "green", "blue", "luma"}},
    {2, "GainAdjust", kDouble, 4, {"red", "green", "blue", "luma"}},
    {3, "OffsetAdjust", kDouble, 4, {"red", "green", "blue", "luma"}},
    {4, "ContrastAdjust", kDouble, 2, {"pivot", "adjust"}},
    {5, "LumaMix", kDouble, 1, {"value"}},
    {6, "ColorAdjust", kDouble, 2, {"hue", "saturation"}},
};

const ProfilePropertyEnumEntry kLensNames[] = {{3, "ApertureNormalised"}};
const ProfilePropertyEnumEntry kVideoNames[] = {
    {1, "SensorGain"}, {5, "Exposure"}, {8, "DetailLevel"}, {2, "ManualWhiteBalance"}};
const ProfilePropertyEnumEntry kOutputNames[] = {{1, "TestPattern"}};
const ProfilePropertyEnumEntry kColourNames[] = {{0, "LiftAdjust"},   {1, "GammaAdjust"},    {2, "GainAdjust"},
                                                 {3, "OffsetAdjust"}, {4, "ContrastAdjust"}, {5, "LumaMix"},
                                                 {6, "ColorAdjust"}};

const ProfilePropertyEnumEntry kCategoryNames[] = {{0, "Lens"}, {1, "Video"}, {3, "Output"}, {8, "ColorCorrection"}};

const ProfilePropertyEnumEntry kPageProperties[] = {{0, "ApertureCoarse"}, {1, "Locked"}};

const CameraCategoryInfo* findCategory(std::uint32_t category)
{
    for (uint i = 0; i < cameraControlCategoryCount; ++i)
        if (cameraControlCategories[i].category == category)
            return &cameraControlCategories[i];
    return nullptr;
}

// The range of the integer each type narrows to.
bool integerRange(std::uint32_t type, qint64& lo, qint64& hi)
{
    if (type == kInt8) {
        lo = std::numeric_limits<std::int8_t>::min();
        hi = std::numeric_limits<std::int8_t>::max();
    } else if (type == kInt16) {
        lo = std::numeric_limits<std::int16_t>::min();
        hi = std::numeric_limits<std::int16_t>::max();
    } else if (type == kInt32) {
        lo = std::numeric_limits<std::int32_t>::min();
        hi = std::numeric_limits<std::int32_t>::max();
    } else if (type == kInt64) {
        lo = std::numeric_limits<qint64>::min();
        hi = std::numeric_limits<qint64>::max();
    } else {
        return false;
    }
    return true;
}

template <class T, class Get>
bool readValues(Get get, uint count, std::vector<QVariant>& out)
{
    std::vector<T> values(count);
    std::uint32_t n = count;
    if (get(&n, values.data()) < 0)
        return false;
    n = std::min<std::uint32_t>(n, count);
    for (std::uint32_t i = 0; i < n; ++i)
        out.push_back(QVariant::fromValue<qint64>(qint64(values[i])));
    return true;
}
} // namespace

const CameraCategoryInfo cameraControlCategories[] = {
    {0, "Lens", kLens, 1, kLensNames},
    {1, "Video", kVideo, 4, kVideoNames},
    {3, "Output", kOutput, 1, kOutputNames},
    {8, "ColorCorrection", kColour, 7, kColourNames},
};
const uint cameraControlCategoryCount = 4;

const CameraParameterInfo* findCameraParameter(std::uint32_t category, std::uint32_t parameter)
{
    const CameraCategoryInfo* c = findCategory(category);
    if (!c)
        return nullptr;
    for (uint i = 0; i < c->parameterCount; ++i)
        if (c->parameters[i].parameter == parameter)
            return &c->parameters[i];
    return nullptr;
}

// ---------------------------------------------------------------- the area

ProfileNodeCameraControl::ProfileNodeCameraControl(IQMXSwitcher* switcher)
    : ProfileNode(QStringLiteral("CameraControl"), QStringLiteral("Camera"), QStringLiteral("Camera Settings")),
      m_switcher(switcher)
{}

HRESULT ProfileNodeCameraControl::setUp()
{
    m_cameraControl = m_switcher.query<IQMXSwitcherCameraControl>();
    if (!m_cameraControl)
        return S_FALSE;
    m_iterator.release();
    if (m_cameraControl->CreateIterator(IID_IQMXSwitcherCameraControlParameterIterator,
                                        m_iterator.releaseAndGetVoidAddressOf()) < 0 ||
        !m_iterator)
        return S_FALSE;
    addListTemplate(new ProfileNodeCCParameter(this));
    addListTemplate(new ProfileNodeCCProperty(this));
    return S_OK;
}

bool ProfileNodeCameraControl::nextTriple(std::uint32_t& device, std::uint32_t& category, std::uint32_t& parameter)
{
    return m_iterator && m_iterator->Next(&device, &category, &parameter) == S_OK;
}

bool ProfileNodeCameraControl::hasCamera(uint device) const
{
    COMPtr<IQMXSwitcherInputIterator> it;
    if (!m_switcher || m_switcher->CreateIterator(IID_IQMXSwitcherInputIterator, it.releaseAndGetVoidAddressOf()) < 0 ||
        !it)
        return true;
    uint cameras = 0;
    COMPtr<IQMXSwitcherInput> input;
    while (it->Next(input.releaseAndGetAddressOf()) == S_OK && input) {
        std::int64_t port = 0;
        if (input->GetInt(qmxInputPortType, &port) >= 0 && port == std::int64_t(qmxPortTypeExternal))
            ++cameras;
    }
    return device >= 1 && device <= cameras;
}

bool ProfileNodeCameraControl::nextProperty(uint& device, uint& property)
{
    if (!CameraControlModel::instance()->submodel(m_nextCameraIndex))
        return false;
    device = uint(m_nextCameraIndex + 1);
    property = uint(m_nextPropertyNumber);
    if (++m_nextPropertyNumber > 1) {
        ++m_nextCameraIndex;
        m_nextPropertyNumber = 0;
    }
    return true;
}

ProfileNodeCCBase::ProfileNodeCCBase(const QString& elementName, ProfileNodeCameraControl* cameraControl)
    : ProfileNode(elementName, QString(), QString()), m_cameraControl(cameraControl),
      m_device(new ProfilePropertyU32(QStringLiteral("device")))
{
    addProperty(m_device);
}

bool ProfileNodeCCBase::addValueProperty(std::uint32_t type, const QString& name, const QVariant& initial)
{
    ProfileProperty* p = nullptr;
    if (type == kDouble) {
        auto* f = new ProfilePropertyFloat(name, 11, 1);
        if (initial.isValid())
            f->setDouble(initial.toDouble());
        p = f;
    } else if (type == kFlags) {
        auto* b = new ProfilePropertyBool(name);
        if (initial.isValid())
            b->setU32(initial.toLongLong() != 0 ? 1 : 0);
        p = b;
    } else if (type == kInt8 || type == kInt16 || type == kInt32 || type == kInt64) {
        auto* i = new ProfilePropertyS64(name);
        if (initial.isValid())
            i->setS64(initial.toLongLong());
        p = i;
    } else {
        return false;
    }
    p->setTree(tree());
    addProperty(p);
    return true;
}

// ---------------------------------------------------------------- parameters

ProfilePropertyCategory::ProfilePropertyCategory(ProfilePropertyParameter* parameter)
    : ProfilePropertyEnum(QStringLiteral("category"), kCategoryNames, 4), m_parameter(parameter)
{}

bool ProfilePropertyCategory::setU32(uint value)
{
    ProfilePropertyEnum::setU32(value);
    const CameraCategoryInfo* c = findCategory(value);
    if (!c)
        return false;
    m_parameter->setTable(c->parameterNames, c->parameterCount);
    return true;
}

ProfilePropertyParameter::ProfilePropertyParameter(ProfileNodeCCBase* node)
    : ProfilePropertyEnum(QStringLiteral("parameter"), nullptr, 0), m_node(node)
{}

HRESULT ProfilePropertyParameter::readAttribute(const QXmlStreamAttribute& attribute)
{
    const HRESULT hr = ProfilePropertyEnum::readAttribute(attribute);
    if (hr < 0)
        return hr;
    uint category = 0, parameter = 0;
    if (!m_category || !m_category->getU32(category) || !getU32(parameter))
        return E_FAIL;
    const CameraParameterInfo* row = findCameraParameter(category, parameter);
    if (!row)
        return E_FAIL;
    for (uint i = 0; i < row->count; ++i)
        m_node->addValueProperty(row->type, QString::fromLatin1(row->values[i]));
    return S_OK;
}

ProfileNodeCCParameter::ProfileNodeCCParameter(ProfileNodeCameraControl* cameraControl)
    : ProfileNodeCCBase(QStringLiteral("Parameter"), cameraControl)
{
    m_parameter = new ProfilePropertyParameter(this);
    m_category = new ProfilePropertyCategory(m_parameter);
    m_parameter->setCategory(m_category);
    addProperty(m_category);
    addProperty(m_parameter);
}

ProfileNode* ProfileNodeCCParameter::createListItem() { return new ProfileNodeCCParameter(m_cameraControl); }

HRESULT ProfileNodeCCParameter::getFromApi(const QString&)
{
    const auto& cc = m_cameraControl->cameraControl();
    if (!cc)
        return E_FAIL;
    std::uint32_t device = 0, category = 0, parameter = 0;
    const CameraParameterInfo* row = nullptr;
    for (;;) {
        if (!m_cameraControl->nextTriple(device, category, parameter))
            return S_FALSE;
        QMXSwitcherCameraControlParameterType type{};
        std::uint32_t count = 0;
        if (cc->GetParameterInfo(device, category, parameter, &type, &count) < 0)
            return E_FAIL;
        row = findCameraParameter(category, parameter);
        // What this program does not know, or knows otherwise, is not kept.
        if (row && row->type == type && row->count == count)
            break;
    }
    if (!m_device->setU32(device) || !m_category->setU32(category) || !m_parameter->setU32(parameter))
        return E_FAIL;
    std::vector<QVariant> values;
    bool read = false;
    auto args = [&](auto method) {
        return [&, method](std::uint32_t* n, auto* out) {
            return (cc.get()->*method)(device, category, parameter, n, out);
        };
    };
    if (row->type == kDouble) {
        std::vector<double> v(row->count);
        std::uint32_t n = row->count;
        read = cc->GetFloats(device, category, parameter, &n, v.data()) >= 0;
        if (read)
            for (std::uint32_t i = 0; i < std::min<std::uint32_t>(n, row->count); ++i)
                values.push_back(v[i]);
    } else if (row->type == kFlags) {
        read = readValues<std::int32_t>(args(&IQMXSwitcherCameraControl::GetFlags), row->count, values);
    } else if (row->type == kInt8) {
        read = readValues<std::int8_t>(args(&IQMXSwitcherCameraControl::GetInt8s), row->count, values);
    } else if (row->type == kInt16) {
        read = readValues<std::int16_t>(args(&IQMXSwitcherCameraControl::GetInt16s), row->count, values);
    } else if (row->type == kInt32) {
        read = readValues<std::int32_t>(args(&IQMXSwitcherCameraControl::GetInt32s), row->count, values);
    } else if (row->type == kInt64) {
        read = readValues<std::int64_t>(args(&IQMXSwitcherCameraControl::GetInt64s), row->count, values);
    }
    if (read)
        for (std::size_t i = 0; i < values.size(); ++i)
            addValueProperty(row->type, QString::fromLatin1(row->values[i]), values[i]);
    return S_OK;
}

// Integer values are checked against the camera's integer size before they
// are narrowed: a hand-edited 300 for an 8-bit value is refused, not sent as 44.
HRESULT ProfileNodeCCParameter::restoreToApi(const QString&)
{
    const auto& cc = m_cameraControl->cameraControl();
    uint device = 0, category = 0, parameter = 0;
    if (!cc || !m_device->getU32(device) || !m_category->getU32(category) || !m_parameter->getU32(parameter))
        return E_FAIL;
    const CameraParameterInfo* row = findCameraParameter(category, parameter);
    if (!row)
        return E_FAIL;
    std::vector<double> doubles;
    std::vector<qint64> integers;
    for (uint i = 0; i < row->count; ++i) {
        ProfileProperty* p = findProperty(QString::fromLatin1(row->values[i]));
        if (!p || !p->isSet())
            return E_FAIL;
        if (row->type == kDouble) {
            double d = 0;
            auto* f = dynamic_cast<ProfilePropertyFloat*>(p);
            if (!f || !f->getDouble(d))
                return E_FAIL;
            doubles.push_back(d);
        } else if (row->type == kFlags) {
            BOOL b = 0;
            auto* flag = dynamic_cast<ProfilePropertyBool*>(p);
            if (!flag || !flag->getBool(b))
                return E_FAIL;
            integers.push_back(b ? 1 : 0);
        } else {
            qint64 v = 0, lo = 0, hi = 0;
            auto* s64 = dynamic_cast<ProfilePropertyS64*>(p);
            if (!s64 || !s64->getS64(v) || !integerRange(row->type, lo, hi))
                return E_FAIL;
            if (v < lo || v > hi)
                return reportError(QStringLiteral("restoring"),
                                   QStringLiteral("to the API: %1 is outside %2 to %3").arg(v).arg(lo).arg(hi), p);
            integers.push_back(v);
        }
    }
    HRESULT hr = E_FAIL;
    const std::uint32_t n = row->count;
    auto narrow = [&](auto sample) {
        using T = decltype(sample);
        std::vector<T> out;
        for (qint64 v : integers)
            out.push_back(T(v));
        return out;
    };
    if (row->type == kDouble) {
        hr = cc->SetFloats(device, category, parameter, n, doubles.data());
    } else if (row->type == kFlags) {
        auto v = narrow(std::int32_t());
        hr = cc->SetFlags(device, category, parameter, n, v.data());
    } else if (row->type == kInt8) {
        auto v = narrow(std::int8_t());
        hr = cc->SetInt8s(device, category, parameter, n, v.data());
    } else if (row->type == kInt16) {
        auto v = narrow(std::int16_t());
        hr = cc->SetInt16s(device, category, parameter, n, v.data());
    } else if (row->type == kInt32) {
        auto v = narrow(std::int32_t());
        hr = cc->SetInt32s(device, category, parameter, n, v.data());
    } else if (row->type == kInt64) {
        auto v = narrow(std::int64_t());
        hr = cc->SetInt64s(device, category, parameter, n, v.data());
    }
    if (hr >= 0)
        return S_OK;
    // A smaller model: its missing cameras are skipped, not failed.
    return m_cameraControl->hasCamera(device) ? E_FAIL : skipLacking(tr("camera %1").arg(device));
}

// ---------------------------------------------------------------- page settings

ProfilePropertyCCProperty::ProfilePropertyCCProperty(ProfileNodeCCBase* node)
    : ProfilePropertyEnum(QStringLiteral("property"), kPageProperties, 2), m_node(node)
{}

HRESULT ProfilePropertyCCProperty::readAttribute(const QXmlStreamAttribute& attribute)
{
    const HRESULT hr = ProfilePropertyEnum::readAttribute(attribute);
    if (hr < 0)
        return hr;
    uint property = 0;
    if (!getU32(property))
        return E_FAIL;
    if (property == 0) {
        m_node->addValueProperty(kDouble, QStringLiteral("value"));
        m_node->addValueProperty(kDouble, QStringLiteral("ApertureCoarse"));
    } else if (property == 1) {
        m_node->addValueProperty(kFlags, QStringLiteral("value"));
    }
    return S_OK;
}

ProfileNodeCCProperty::ProfileNodeCCProperty(ProfileNodeCameraControl* cameraControl)
    : ProfileNodeCCBase(QStringLiteral("Property"), cameraControl), m_property(new ProfilePropertyCCProperty(this))
{
    addProperty(m_property);
}

ProfileNode* ProfileNodeCCProperty::createListItem() { return new ProfileNodeCCProperty(m_cameraControl); }

HRESULT ProfileNodeCCProperty::getFromApi(const QString&)
{
    uint device = 0, property = 0;
    if (!m_cameraControl->nextProperty(device, property))
        return S_FALSE;
    if (!m_device->setU32(device) || !m_property->setU32(property))
        return E_FAIL;
    auto submodel = CameraControlModel::instance()->submodel(int(device) - 1);
    if (!submodel)
        return E_FAIL;
    if (property == 1) {
        addValueProperty(kFlags, QStringLiteral("value"), submodel->isPreviewLocked() ? 1 : 0);
    } else {
        addValueProperty(kDouble, QStringLiteral("value"), submodel->apertureCoarse());
        // Unset, and so not written: the attributes of the element read from
        // a file (see ProfilePropertyCCProperty), so that the two compare.
        addValueProperty(kDouble, QStringLiteral("ApertureCoarse"));
    }
    return S_OK;
}

HRESULT ProfileNodeCCProperty::restoreToApi(const QString&)
{
    uint device = 0, property = 0;
    if (!m_cameraControl->cameraControl() || !m_device->getU32(device) || !m_property->getU32(property))
        return E_FAIL;
    ProfileProperty* value = findProperty(QStringLiteral("value"));
    if ((!value || !value->isSet()) && property == 0)
        value = findProperty(QStringLiteral("ApertureCoarse"));
    if (!value || !value->isSet())
        return E_FAIL;
    if (property > 1)
        return S_OK;
    auto submodel = CameraControlModel::instance()->submodel(int(device) - 1);
    if (!submodel) // a smaller model: its missing cameras are skipped
        return m_cameraControl->hasCamera(device) ? E_FAIL : skipLacking(tr("camera %1").arg(device));
    if (property == 1) {
        BOOL locked = 0;
        auto* flag = dynamic_cast<ProfilePropertyBool*>(value);
        if (!flag || !flag->getBool(locked))
            return E_FAIL;
        submodel->userChangePreviewLock(locked != 0);
    } else {
        double coarse = 0;
        auto* f = dynamic_cast<ProfilePropertyFloat*>(value);
        if (!f || !f->getDouble(coarse))
            return E_FAIL;
        // The coarse iris is a fraction of the open iris: a hand-edited 5
        // would be kept by the page (and saved again) while its slider shows 1.
        if (coarse < 0.0 || coarse > 1.0)
            return reportError(QStringLiteral("restoring"),
                               QStringLiteral("to the page: %1 is outside 0 to 1").arg(coarse), value, nullptr,
                               QString::number(coarse));
        submodel->setApertureCoarse(coarse);
    }
    return S_OK;
}

void registerCameraProfileNodes()
{
    registerProfileTopLevelNode(QStringLiteral("CameraControl"), [](const ProfileTopLevelContext& c) -> ProfileNode* {
        return new ProfileNodeCameraControl(c.switcher);
    });
}
