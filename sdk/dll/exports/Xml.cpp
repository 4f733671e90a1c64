// XML document access: no board, no call log. A refused call returns a null handle or 0 and leaves
// ERROR_INVALID_PARAMETER as the thread's last error.
#include "Brimlo.h"
#include "ExportFrame.h"
#include "XmlAccess.h"

namespace {

// The results here are handles, 1 or 0, or counts, so a refusal gives 0 rather than a negative code.
template <class Body>
auto RunXml(const char* name, Body&& body) -> decltype(body())
{
    // The template also serves LoadByFileName, whose body returns a void*.
    const auto result = RunExport(ApiCall<>(name), body);
    // This is decided at compile time from the body's return type. For int bodies a negative
    // refusal code becomes 0, and a pointer result passes through as RunExport returns it.
    if constexpr (std::is_same_v<decltype(body()), int>)
        return result < 0 ? 0 : result;
    else
        return result;
}

}  // namespace

extern "C" BRIMLO_API void* LoadByFileName(const char* fileName)
{
    return RunXml("LoadByFileName", [&] {
        void* doc = XmlLoad(fileName);
        // A document that fails to load counts as a refusal, so the caller gets the null handle
        // that RunXml passes through.
        CheckArg(doc != nullptr);
        return doc;
    });
}

extern "C" BRIMLO_API int FindElem(void* doc, BOOLEAN reset, const char* path)
{
    return RunXml("FindElem", [&] { return XmlFindElem(doc, reset, path); });
}

extern "C" BRIMLO_API int GetNumElem(void* doc, BOOLEAN reset, const char* path)
{
    return RunXml("GetNumElem", [&] { return XmlGetNumElem(doc, reset, path); });
}

extern "C" BRIMLO_API int IntoElem(void* doc)
{
    return RunXml("IntoElem", [&] { return XmlIntoElem(doc); });
}

extern "C" BRIMLO_API int OutOfElem(void* doc)
{
    return RunXml("OutOfElem", [&] { return XmlOutOfElem(doc); });
}

extern "C" BRIMLO_API int ResetPos(void* doc)
{
    return RunXml("ResetPos", [&] { return XmlResetPos(doc); });
}

extern "C" BRIMLO_API int SavePos(void* doc, const char* name)
{
    return RunXml("SavePos", [&] { return XmlSavePos(doc, name); });
}

extern "C" BRIMLO_API int RestorePos(void* doc, const char* name)
{
    return RunXml("RestorePos", [&] { return XmlRestorePos(doc, name); });
}

extern "C" BRIMLO_API int ReadElemData(void* doc, char* buffer, int len)
{
    return RunXml("ReadElemData", [&] { return XmlReadElemData(doc, buffer, len); });
}

extern "C" BRIMLO_API int ReadElemAttr(void* doc, const char* attribute, char* buffer, int len)
{
    return RunXml("ReadElemAttr", [&] { return XmlReadElemAttr(doc, attribute, buffer, len); });
}

extern "C" BRIMLO_API int FindReadElemData(void* doc, BOOLEAN reset, const char* path, char* buffer, int len)
{
    return RunXml("FindReadElemData", [&] {
        // If the path finds nothing, the call is refused and the data is not read. If it is found,
        // the element just found is the one read.
        CheckArg(XmlFindElem(doc, reset, path) != 0);
        return XmlReadElemData(doc, buffer, len);
    });
}

extern "C" BRIMLO_API int FindReadElemAttr(void* doc, BOOLEAN reset, const char* path, const char* attribute,
                                           char* buffer, int len)
{
    return RunXml("FindReadElemAttr", [&] {
        // Same order as FindReadElemData: the find must succeed before the attribute is read from
        // the element it found.
        CheckArg(XmlFindElem(doc, reset, path) != 0);
        return XmlReadElemAttr(doc, attribute, buffer, len);
    });
}

extern "C" BRIMLO_API void Xml_Unload(void* doc)
{
    // Goes straight to XmlUnload with no RunExport frame, so none of the refusal handling the
    // other calls get applies here.
    XmlUnload(doc);
}
