// Repeated elements of a profile that stand for a list of switcher objects
// (downstream keys, colour generators, media players, super source boxes,
// multiviews, audio monitors): a container walks the switcher's iterator
// while the profile is loaded, handing each list item the next object and
// its 0-based index; on restore each item finds its object again by that
// index with a fresh iterator.
#pragma once

#include "COMPtr.h"
#include "ProfileNode.h"
#include "ProfileProperty.h"

#include <functional>
#include <type_traits>

// Walks the objects of one iterator kind. Item is what the iterator hands
// out; Obj the interface the profile needs (items without it are passed over).
template <class It, class Item, class Obj = Item>
class ProfileCursor {
public:
    using MakeIterator = std::function<HRESULT(void**)>;

    explicit ProfileCursor(MakeIterator make) : m_make(std::move(make)) {}

    bool open()
    {
        m_nextIndex = 0;
        m_iterator.release();
        return m_make && m_make(m_iterator.releaseAndGetVoidAddressOf()) >= 0 && m_iterator;
    }

    // The next object and its index; null at the end of the list.
    COMPtr<Obj> next(uint& index)
    {
        if (!m_iterator)
            return {};
        for (;;) {
            COMPtr<Item> item;
            if (m_iterator->Next(item.releaseAndGetAddressOf()) != S_OK || !item)
                return {};
            COMPtr<Obj> obj = convert(item);
            if (!obj)
                continue;
            index = m_nextIndex++;
            return obj;
        }
    }

    // The object at the index, counting only objects with the interface.
    COMPtr<Obj> find(uint index) const
    {
        COMPtr<It> it;
        if (!m_make || m_make(it.releaseAndGetVoidAddressOf()) < 0 || !it)
            return {};
        for (uint seen = 0;;) {
            COMPtr<Item> item;
            if (it->Next(item.releaseAndGetAddressOf()) != S_OK || !item)
                return {};
            COMPtr<Obj> obj = convert(item);
            if (obj && seen++ == index)
                return obj;
        }
    }

    const COMPtr<It>& iterator() const { return m_iterator; }

private:
    static COMPtr<Obj> convert(const COMPtr<Item>& item)
    {
        if constexpr (std::is_same_v<Item, Obj>)
            return item;
        else
            return item.template query<Obj>();
    }

    MakeIterator m_make;
    COMPtr<It> m_iterator;
    uint m_nextIndex = 0;
};

// A list item bound to one object found by its index. `missing` is what a
// restore gives when the connected switcher has no object at that index.
template <class Obj>
class ProfileNodeListItem : public ProfileNode {
public:
    using Next = std::function<COMPtr<Obj>(uint&)>;
    using Find = std::function<COMPtr<Obj>(uint)>;

    ProfileNodeListItem(const QString& element, const QString& itemPrefix, Next next, Find find, HRESULT missing)
        : ProfileNode(element, QString(), QString()), m_itemPrefix(itemPrefix), m_nextObject(std::move(next)),
          m_findObject(std::move(find)), m_missing(missing)
    {}

    HRESULT setUp() override
    {
        m_indexProperty = new ProfilePropertyIndex(this, m_itemPrefix);
        addProperty(m_indexProperty);
        addItemProperties();
        return S_OK;
    }

    HRESULT getFromApi(const QString&) override
    {
        uint index = 0;
        m_object = m_nextObject(index);
        if (!m_object)
            return S_FALSE;
        m_indexProperty->setU32(index);
        return S_OK;
    }

    // An item the connected switcher has no object for (a second downstream
    // key read on a model with one) is read, but not offered for restoring.
    HRESULT readXml(const QString&) override
    {
        uint index = 0;
        if (!m_indexProperty || !m_indexProperty->getU32(index) || !m_findObject)
            return S_FALSE;
        return m_findObject(index) ? S_OK : S_FALSE;
    }

    HRESULT restoreToApi(const QString&) override
    {
        uint index = 0;
        if (!m_indexProperty->getU32(index))
            return reportError(QStringLiteral("restoring"), QStringLiteral("to the API"), m_indexProperty);
        m_object = m_findObject(index);
        if (m_object)
            return S_OK;
        // A smaller model: what it lacks is skipped, not failed.
        return m_missing == E_FAIL ? skipLacking() : m_missing;
    }

    const COMPtr<Obj>& object() const { return m_object; }

protected:
    // The item's own properties, after "index".
    virtual void addItemProperties() = 0;

    QString m_itemPrefix;
    Next m_nextObject;
    Find m_findObject;
    HRESULT m_missing;
    COMPtr<Obj> m_object;
    ProfilePropertyIndex* m_indexProperty = nullptr;
};
