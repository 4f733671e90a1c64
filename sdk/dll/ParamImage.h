// The parameter image: per board model, one record of axis and interpolation-map settings per board
// id, kept in memory and in the file <system directory>\<set name>.prmb. Globals of the image: its
// path once known, and its base name by board model (g_ParamModelIndex picks one).
#pragma once

#include <afx.h>

inline constexpr int kParamRecordBytes = 3912;
inline constexpr int kParamRecordCount = 20;
inline constexpr int kParamModelBytes = kParamRecordBytes * kParamRecordCount;
inline constexpr int kParamModelCount = 3;

extern CString g_ParamFilePath;
extern CString g_ParamSetName[kParamModelCount];
// Zero when the library is loaded; filled only from the file.
extern BYTE g_ParamImage[kParamModelCount][kParamModelBytes];

// Builds g_ParamFilePath for the current model.
void ParamImageLocate();
// Applies one board record through the configuration exports, every setter for every axis and map;
// their answers are not looked at.
void ParamImageApply(int board, const BYTE* record);
