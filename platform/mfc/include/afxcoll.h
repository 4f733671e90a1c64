// MFC's string array.
#pragma once

#include <afxtempl.h>

class CStringArray : public CArray<CString, const CString&> {};
