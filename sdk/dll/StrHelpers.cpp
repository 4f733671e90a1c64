/*
 * Index-based helpers on CString that clamp out-of-range positions rather than fail. StrSplit
 * combines StrFindChar with StrUpTo and StrMid to cut text at a separator.
 */
#include "StrHelpers.h"

CString StrFromCStr(const char* source)
{
    CString text;
    StrAssign(text, source);
    return text;
}

CString& StrAssign(CString& target, const char* source)
{
    target.Empty();
    if (source == nullptr) return target;
    int length = 0;
    while (source[length] != '\0') ++length;
    for (int i = 0; i < length; ++i) target += source[i];
    return target;
}

int StrFindChar(const CString& text, char c, int start, int backwards)
{
    const int length = text.GetLength();
    if (backwards) {
        // A start past the end is pulled back to the last index, so StrFindChar(text, c, 99, 1)
        // scans the whole text backwards.
        for (int i = start < length ? start : length - 1; i >= 0; --i)
            if (text.GetAt(i) == c) return i;
    } else {
        for (int i = start > 0 ? start : 0; i < length; ++i)
            if (text.GetAt(i) == c) return i;
    }
    return -1;
}

CString StrMid(const CString& text, int start, int count)
{
    const int length = text.GetLength();
    CString part;
    if (start < 0) start = 0;
    if (start >= length) return part;
    // For "abcde" with start 2 and count 10, count becomes 3 and the result is "cde"; a count
    // below -1 copies nothing.
    if (count == -1 || start + count >= length) count = length - start;
    for (int i = 0; i < count; ++i) part += text.GetAt(start + i);
    return part;
}

CString StrUpTo(const CString& text, int end, int count)
{
    const int length = text.GetLength();
    CString part;
    if (end >= length || end < 0) return part;
    // For "abcde" with end 3 and count 2, indexes 2 and 3 give "cd".
    if (count == -1 || count > end + 1) count = end + 1;
    for (int i = end - count + 1; i <= end; ++i) part += text.GetAt(i);
    return part;
}

int StrSplit(CString& text, char separator, CString* left, CString* right, int fromEnd)
{
    const int length = text.GetLength();
    const int index = fromEnd ? StrFindChar(text, separator, length - 1, 1) : StrFindChar(text, separator, 0, 0);
    if (left != nullptr && index > 0) {
        CString part = StrUpTo(text, index - 1, -1);
        *left = part;
    }
    // With no separator the index is -1, so right gets the whole text and left is untouched; a
    // separator at index 0 leaves left unassigned, and one at the end leaves right unassigned.
    if (right != nullptr && index < length - 1) {
        CString part = StrMid(text, index + 1, -1);
        *right = part;
    }
    return index;
}
