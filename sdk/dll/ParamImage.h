// Globals of the parameter image: its path once known, and its base name by board model
// (g_ParamModelIndex picks one).
#pragma once

#include <afx.h>

extern CString g_ParamFilePath;
extern CString g_ParamSetName[3];
