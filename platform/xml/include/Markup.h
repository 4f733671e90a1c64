// A read-only XML document walked with a cursor. The position is a parent (the top of the document
// or an element) and a current element among its children, or none. Searches run forward among
// the element children of the parent after the current one; a failed search moves nothing.
// Text is UTF-8.
#pragma once

#include <map>
#include <memory>
#include <string>

class CMarkup {
public:
    CMarkup();
    ~CMarkup();
    CMarkup(const CMarkup&) = delete;
    CMarkup& operator=(const CMarkup&) = delete;

    // False for a missing or unreadable file, or one that is not well-formed XML with exactly one
    // root element (text outside it is ignored). Windows paths are mapped as CreateFileA maps
    // them. Starts at the top.
    bool Load(const char* fileName);

    // Back to the top, with no current element. Saved positions stay.
    void ResetPos();
    // The next element child of the parent after the current one named exactly `name`; never
    // enters and never searches deeper. An empty name matches nothing.
    bool FindElem(const char* name);
    // The current element becomes the parent, with no current element; false without one.
    bool IntoElem();
    // The parent becomes the current element again; false at the top.
    bool OutOfElem();
    bool SavePos(const char* name);
    // False, with the position unchanged, for a name never saved.
    bool RestorePos(const char* name);

    // The current element's text and CDATA, joined; "" without a current element or when the
    // element holds child elements.
    std::string GetData() const;
    // The attribute's value; "" when it or the current element is absent.
    std::string GetAttrib(const char* name) const;

private:
    struct Document;
    std::unique_ptr<Document> m_doc;
};
