/*
 * Puts CMarkup documents behind opaque handles. XmlLoad registers each loaded document in a locked
 * set, every other call resolves its handle through Document, and XmlUnload removes and deletes
 * it. Navigation calls move the document's current position, and later finds, reads and counts
 * start from that position, so the order of calls matters. Text read out is converted from UTF-8
 * to the ANSI code page and cut to fit the caller's buffer.
 */
#include "XmlAccess.h"

#include <Markup.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ExportFrame.h"
#include "StrHelpers.h"

namespace {

// Documents handed out and not yet unloaded; a handle is only ever used when it is found here.
std::mutex g_LiveDocsLock;
std::set<CMarkup*> g_LiveDocs;

// A handle that is unknown or already unloaded raises through CheckArg before any use of it.
CMarkup& Document(void* handle)
{
    const std::lock_guard<std::mutex> lock(g_LiveDocsLock);
    const auto it = g_LiveDocs.find(static_cast<CMarkup*>(handle));
    CheckArg(it != g_LiveDocs.end());
    return **it;
}

// UTF-8 text in the ANSI code page.
std::string ToAnsi(const std::string& utf8)
{
    // A length of -1 converts the terminating NUL too, so both sizes include it; any failed
    // conversion gives empty text.
    const int wideSize = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    if (wideSize <= 0) return {};
    std::vector<WCHAR> wide(static_cast<size_t>(wideSize));
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(), wideSize);
    const int ansiSize = WideCharToMultiByte(CP_ACP, 0, wide.data(), -1, nullptr, 0, nullptr, nullptr);
    if (ansiSize <= 0) return {};
    std::vector<char> ansi(static_cast<size_t>(ansiSize));
    WideCharToMultiByte(CP_ACP, 0, wide.data(), -1, ansi.data(), ansiSize, nullptr, nullptr);
    return ansi.data();
}

int CopyText(const std::string& utf8, char* buffer, int len)
{
    const std::string text = ToAnsi(utf8);
    // Copies at most len - 1 characters: "hello" into a len of 4 gives "hel" and a NUL.
    const size_t count = text.size() < static_cast<size_t>(len) ? text.size() : static_cast<size_t>(len) - 1;
    text.copy(buffer, count);
    buffer[count] = '\0';
    return 1;
}

void CheckBuffer(const char* buffer, int len)
{
    CheckArg(buffer != nullptr && len >= 1);
}

}  // namespace

void* XmlLoad(const char* fileName)
{
    if (fileName == nullptr) return nullptr;
    // The unique_ptr deletes the document if loading fails or the insertion throws; the handle
    // takes ownership only after it is registered.
    auto doc = std::make_unique<CMarkup>();
    if (!doc->Load(fileName)) return nullptr;
    const std::lock_guard<std::mutex> lock(g_LiveDocsLock);
    g_LiveDocs.insert(doc.get());
    return doc.release();
}

void XmlUnload(void* handle)
{
    CMarkup* doc = static_cast<CMarkup*>(handle);
    {
        const std::lock_guard<std::mutex> lock(g_LiveDocsLock);
        // Only the caller that removes the handle deletes it, so a second unload of the same
        // handle does nothing.
        if (g_LiveDocs.erase(doc) == 0) return;
    }
    delete doc;
}

int XmlFindElem(void* handle, BOOLEAN reset, const char* path)
{
    CMarkup& doc = Document(handle);
    CheckArg(path != nullptr);
    if (reset) doc.ResetPos();
    int found = 0;
    CString rest = StrFromCStr(path);
    while (!rest.IsEmpty()) {
        CString part;
        CString after;
        // For "a/b": slash is 1, part is "a" and after is "b"; the next round finds no separator
        // and searches for "b" inside the element entered.
        const int slash = StrSplit(rest, '/', &part, &after, 0);
        // No separator, or one in front: what is left is a single name.
        if (slash <= 0) {
            // Here after, not part, holds the name: with no separator StrSplit puts the whole text
            // in the right part, and with a leading separator the name that follows it.
            if (doc.FindElem(after)) found = 1;
            break;
        }
        if (doc.FindElem(part)) {
            doc.IntoElem();
            found = 1;
        }
        rest = after;
    }
    return found;
}

int XmlGetNumElem(void* handle, BOOLEAN reset, const char* path)
{
    CMarkup& doc = Document(handle);
    CheckArg(path != nullptr && *path != '\0');
    CString whole = StrFromCStr(path);
    CString parent;
    CString name;
    // Splits at the last separator: "list/item" gives parent "list" and name "item", while "a/"
    // leaves name empty, so the count is 0.
    StrSplit(whole, '/', &parent, &name, 1);
    if (reset) doc.ResetPos();
    if (!parent.IsEmpty()) {
        CheckArg(XmlFindElem(handle, FALSE, parent) != 0);
        doc.IntoElem();
    }
    int count = 0;
    while (XmlFindElem(handle, FALSE, name)) ++count;
    return count;
}

int XmlIntoElem(void* handle) { return Document(handle).IntoElem() ? 1 : 0; }

int XmlOutOfElem(void* handle) { return Document(handle).OutOfElem() ? 1 : 0; }

int XmlResetPos(void* handle)
{
    Document(handle).ResetPos();
    return 1;
}

int XmlSavePos(void* handle, const char* name)
{
    CMarkup& doc = Document(handle);
    CheckArg(name != nullptr);
    return doc.SavePos(name) ? 1 : 0;
}

int XmlRestorePos(void* handle, const char* name)
{
    CMarkup& doc = Document(handle);
    CheckArg(name != nullptr);
    return doc.RestorePos(name) ? 1 : 0;
}

int XmlReadElemData(void* handle, char* buffer, int len)
{
    const CMarkup& doc = Document(handle);
    CheckBuffer(buffer, len);
    return CopyText(doc.GetData(), buffer, len);
}

int XmlReadElemAttr(void* handle, const char* attribute, char* buffer, int len)
{
    const CMarkup& doc = Document(handle);
    CheckArg(attribute != nullptr && *attribute != '\0');
    CheckBuffer(buffer, len);
    return CopyText(doc.GetAttrib(attribute), buffer, len);
}
