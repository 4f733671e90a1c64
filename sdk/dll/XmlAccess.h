// The document layer under the XML access exports and the device-configuration loader: live document
// handles, the '/'-separated path walk, the element count and bounded text copies. Every operation but
// XmlUnload raises 87 for a handle that is not a live document.
#pragma once

#include <windows.h>

// A new document holding the file; null for a null name or a file that does not load.
void* XmlLoad(const char* fileName);
// Destroys a live document; any other value is ignored.
void XmlUnload(void* handle);

// 1 when at least one part of the path was found (a leading part found is entered, the last part
// found becomes current), else 0.
int XmlFindElem(void* handle, BOOLEAN reset, const char* path);
// Number of elements named like the path's last part under the element its leading parts reach.
int XmlGetNumElem(void* handle, BOOLEAN reset, const char* path);
int XmlIntoElem(void* handle);
int XmlOutOfElem(void* handle);
int XmlResetPos(void* handle);
int XmlSavePos(void* handle, const char* name);
int XmlRestorePos(void* handle, const char* name);
// The current element's text (or an attribute's value) in the ANSI code page, at most len - 1 bytes
// and always terminated. Returns 1.
int XmlReadElemData(void* handle, char* buffer, int len);
int XmlReadElemAttr(void* handle, const char* attribute, char* buffer, int len);
