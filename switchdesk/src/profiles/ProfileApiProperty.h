// A profile property whose switcher side is one getter and one setter of an
// SDK object. Most settings of the switcher's state are exactly that: the
// node binds the SDK object, the property reads it on save and writes it on
// restore, and the property kind decides how the value is stored and how
// it is written to the file.
#pragma once

#include "COMPtr.h"
#include "ProfileNode.h"
#include "ProfileProperty.h"

#include <functional>
#include <type_traits>
#include <utility>

template <class Base, class T> class ProfileApiProperty : public Base {
public:
    using Getter = std::function<HRESULT(T*)>;
    using Setter = std::function<HRESULT(T)>;

    template <class... A>
    ProfileApiProperty(Getter get, Setter set, A&&... baseArgs)
        : Base(std::forward<A>(baseArgs)...), m_get(std::move(get)), m_set(std::move(set))
    {
    }

    bool getFromApi(const QString&) override
    {
        if (!m_get)
            return false;
        T value{};
        if (m_get(&value) < 0)
            return false;
        return store(value);
    }

    // An unset property leaves the switcher as it is.
    bool restoreToApi(const QString&) override
    {
        if (!this->isSet())
            return true;
        T value{};
        if (!m_set || !load(value))
            return false;
        return m_set(value) >= 0;
    }

private:
    bool store(const T& v)
    {
        if constexpr (std::is_base_of_v<ProfilePropertyFloat, Base>)
            return this->setDouble(double(v));
        else if constexpr (std::is_base_of_v<ProfilePropertyS64, Base>)
            return this->setS64(qint64(v));
        else if constexpr (std::is_base_of_v<ProfilePropertyBool, Base>)
            return this->setU32(v ? 1u : 0u);
        else
            return this->setU32(uint(v));
    }
    bool load(T& v) const
    {
        if constexpr (std::is_base_of_v<ProfilePropertyFloat, Base>) {
            double d = 0;
            if (!this->getDouble(d))
                return false;
            v = T(d);
        } else if constexpr (std::is_base_of_v<ProfilePropertyS64, Base>) {
            qint64 i = 0;
            if (!this->getS64(i))
                return false;
            v = T(i);
        } else if constexpr (std::is_base_of_v<ProfilePropertyBool, Base>) {
            BOOL b = 0;
            if (!this->getBool(b))
                return false;
            v = T(b);
        } else {
            uint u = 0;
            if (!this->getU32(u))
                return false;
            v = T(u);
        }
        return true;
    }

    Getter m_get;
    Setter m_set;
};

// Binds a getter and a setter of the object a node holds (and may rebind):
// the property always calls the object held at the time of the call.
template <class Obj, class T> std::function<HRESULT(T*)> apiGetter(const COMPtr<Obj>& object, HRESULT (Obj::*get)(T*))
{
    return [&object, get](T* out) -> HRESULT { return object ? (object.get()->*get)(out) : E_POINTER; };
}
template <class Obj, class T> std::function<HRESULT(T)> apiSetter(const COMPtr<Obj>& object, HRESULT (Obj::*set)(T))
{
    return [&object, set](T in) -> HRESULT { return object ? (object.get()->*set)(in) : E_POINTER; };
}

// Adds one property of the given kind to the node, bound to the object's
// getter and setter; returns it.
template <class Obj, class T>
ProfilePropertyFloat* addApiFloat(ProfileNode* node, const COMPtr<Obj>& o, HRESULT (Obj::*g)(T*), HRESULT (Obj::*s)(T),
                                  const char* name, uint decimals, uint scale)
{
    auto* p = new ProfileApiProperty<ProfilePropertyFloat, T>(apiGetter(o, g), apiSetter(o, s), QString::fromLatin1(name),
                                                              decimals, scale);
    node->addProperty(p);
    return p;
}

template <class Obj, class T>
ProfilePropertyBool* addApiBool(ProfileNode* node, const COMPtr<Obj>& o, HRESULT (Obj::*g)(T*), HRESULT (Obj::*s)(T),
                                const char* name)
{
    auto* p = new ProfileApiProperty<ProfilePropertyBool, T>(apiGetter(o, g), apiSetter(o, s), QString::fromLatin1(name));
    node->addProperty(p);
    return p;
}

template <class Obj, class T>
ProfilePropertyU32* addApiU32(ProfileNode* node, const COMPtr<Obj>& o, HRESULT (Obj::*g)(T*), HRESULT (Obj::*s)(T),
                              const char* name)
{
    auto* p = new ProfileApiProperty<ProfilePropertyU32, T>(apiGetter(o, g), apiSetter(o, s), QString::fromLatin1(name));
    node->addProperty(p);
    return p;
}

template <class Obj, class T>
ProfilePropertyEnum* addApiEnum(ProfileNode* node, const COMPtr<Obj>& o, HRESULT (Obj::*g)(T*), HRESULT (Obj::*s)(T),
                                const char* name, const ProfilePropertyEnumEntry* table, uint count)
{
    auto* p = new ProfileApiProperty<ProfilePropertyEnum, T>(apiGetter(o, g), apiSetter(o, s), QString::fromLatin1(name),
                                                             table, count);
    node->addProperty(p);
    return p;
}

template <class Obj, class T>
ProfilePropertyInput* addApiInput(ProfileNode* node, const COMPtr<Obj>& o, HRESULT (Obj::*g)(T*), HRESULT (Obj::*s)(T),
                                  const char* name)
{
    auto* p = new ProfileApiProperty<ProfilePropertyInput, T>(apiGetter(o, g), apiSetter(o, s), QString::fromLatin1(name),
                                                              false);
    node->addProperty(p);
    return p;
}

template <class Obj, class T>
ProfilePropertyS64* addApiS64(ProfileNode* node, const COMPtr<Obj>& o, HRESULT (Obj::*g)(T*), HRESULT (Obj::*s)(T),
                              const char* name)
{
    auto* p = new ProfileApiProperty<ProfilePropertyS64, T>(apiGetter(o, g), apiSetter(o, s), QString::fromLatin1(name));
    node->addProperty(p);
    return p;
}

// The four edges of a rectangular mask, in the switcher's own units: the
// same attributes on upstream keys, DVE keys, fly key frames and
// downstream keys.
template <class Obj> void addApiMaskEdges(ProfileNode* node, const COMPtr<Obj>& o)
{
    addApiFloat(node, o, &Obj::GetMaskTop, &Obj::SetMaskTop, "maskTop", 2, 1);
    addApiFloat(node, o, &Obj::GetMaskBottom, &Obj::SetMaskBottom, "maskBottom", 2, 1);
    addApiFloat(node, o, &Obj::GetMaskLeft, &Obj::SetMaskLeft, "maskLeft", 2, 1);
    addApiFloat(node, o, &Obj::GetMaskRight, &Obj::SetMaskRight, "maskRight", 2, 1);
}

// The (index + 1)-th object of a fresh iterator, or null when the iterator
// cannot be made or ends first. Restores find their objects this way.
template <class It, class Obj, class Maker> COMPtr<Obj> profileNthObject(Maker&& makeIterator, uint index)
{
    COMPtr<It> it;
    if (makeIterator(it.releaseAndGetVoidAddressOf()) < 0 || !it)
        return {};
    COMPtr<Obj> obj;
    for (uint i = 0; i <= index; ++i)
        if (it->Next(obj.releaseAndGetAddressOf()) != S_OK || !obj)
            return {};
    return obj;
}

// Shared table of the pattern styles (pattern keys and wipe transitions) and
// of the border bevel options (DVE keys and super source).
extern const ProfilePropertyEnumEntry kProfilePatternStyles[];
extern const uint kProfilePatternStyleCount;
extern const ProfilePropertyEnumEntry kProfileBevelOptions[];
extern const uint kProfileBevelOptionCount;
