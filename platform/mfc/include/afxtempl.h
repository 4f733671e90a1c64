// MFC's typed array.
#pragma once

#include <afx.h>

#include <vector>

// Elements live in a std::vector, so GetData and element references stay valid only until the next
// Add, InsertAt, SetSize or Append grows it. ARG_TYPE is how Add, SetAt and InsertAt take an
// element.
template <class TYPE, class ARG_TYPE = const TYPE&>
class CArray : public CObject {
public:
    INT_PTR GetSize() const { return static_cast<INT_PTR>(m_items.size()); }
    INT_PTR GetCount() const { return GetSize(); }
    INT_PTR GetUpperBound() const { return GetSize() - 1; }
    BOOL IsEmpty() const { return m_items.empty(); }
    void SetSize(INT_PTR size) { m_items.resize(static_cast<size_t>(size)); }
    void RemoveAll() { m_items.clear(); }

    // Both go through vector::at. An index past the end, or a negative one that converts to a huge
    // size_t, throws std::out_of_range.
    const TYPE& GetAt(INT_PTR index) const { return m_items.at(static_cast<size_t>(index)); }
    TYPE& ElementAt(INT_PTR index) { return m_items.at(static_cast<size_t>(index)); }
    void SetAt(INT_PTR index, ARG_TYPE item) { ElementAt(index) = item; }
    const TYPE& operator[](INT_PTR index) const { return GetAt(index); }
    TYPE& operator[](INT_PTR index) { return ElementAt(index); }
    TYPE* GetData() { return m_items.data(); }

    INT_PTR Add(ARG_TYPE item)
    {
        m_items.push_back(item);
        return GetUpperBound();
    }
    // An index past the end first pads with default elements: InsertAt(5, x) on three elements
    // leaves defaults at 3 and 4 and x at 5.
    void InsertAt(INT_PTR index, ARG_TYPE item, INT_PTR count = 1)
    {
        if (index > GetSize()) SetSize(index);
        m_items.insert(m_items.begin() + index, static_cast<size_t>(count), item);
    }
    // Keeps the order of the elements after the removed ones.
    void RemoveAt(INT_PTR index, INT_PTR count = 1)
    {
        // Erases [index, index + count); that range must lie within GetSize().
        m_items.erase(m_items.begin() + index, m_items.begin() + index + count);
    }
    // Returns the index where other's first element now sits, which is the old size.
    INT_PTR Append(const CArray& other)
    {
        const INT_PTR first = GetSize();
        m_items.insert(m_items.end(), other.m_items.begin(), other.m_items.end());
        return first;
    }
    void Copy(const CArray& other) { m_items = other.m_items; }

private:
    std::vector<TYPE> m_items;
};
