// Text helpers of the XML access functions, on counted strings of 8-bit characters.
#pragma once

#include <afx.h>

CString StrFromCStr(const char* source);
// Empties target and appends the characters of source; a null source leaves it empty.
CString& StrAssign(CString& target, const char* source);
// Index of c searching from start forwards (backwards != 0: towards index 0), or -1.
int StrFindChar(const CString& text, char c, int start, int backwards);
// count characters from start (-1: to the end).
CString StrMid(const CString& text, int start, int count);
// count characters ending at index end (-1: from the start).
CString StrUpTo(const CString& text, int end, int count);
// Splits at the first (fromEnd 0) or last separator. A part is assigned only when it is not empty;
// right is assigned last and may be text itself. Returns the separator's index or -1.
int StrSplit(CString& text, char separator, CString* left, CString* right, int fromEnd);
