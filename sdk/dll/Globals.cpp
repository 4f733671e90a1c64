// Every global of the library, in the order of construction at load; they are destroyed in the
// reverse order at unload. The DLL entry comes last, so it sees them all built.
#include <afxwin.h>

#include "BoardTables.h"
#include "KavrinDll.h"
#include "KavrinEnvMgr.h"
#include "KavrinIxMgr.h"
#include "KavrinLmMgr.h"
#include "KavrinMgr.h"
#include "KavrinNetioUtils.h"
#include "KavrinWdmMgr.h"
#include "KeyboardHook.h"
#include "Log.h"
#include "ParamImage.h"
#include "logsystem/QL_Log.h"

CKavrinDllApp theApp;
CKavrinEnvMgr g_EnvMgr;
CKavrinIxMgr g_IxMgr;
CKavrinLmMgr g_LmMgr;
CKavrinLastError g_LastError;
CKavrinNetioUtils g_NetioUtils;
CString g_ParamFilePath;
CString g_ParamSetName[3] = {"VZ310_Param", "VZ320_Param", "VZ330_Param"};
KVRLog g_Log(LOG_MODE_DEBUGGER, 0, nullptr);
CKavrinWdmMgr g_WdmMgr;
QL_Log g_QLLog(QLLOG_SERVER_NAME);

int g_BoardIdOfDevice[20];
int g_DeviceOfBoard[20];
int g_BoardCount;
std::atomic<int> g_HomingIssued;
std::atomic<int> g_ListedMotionRunning;
int g_ParamModelIndex = 2;

HHOOK g_KeyboardHook;
int g_ConsoleHotKeyOn;
int g_PipeHotKeyOn;

BRIMLO_STRING_RESOURCE(IDP_SOCKETS_INIT_FAILED, "Windows 소켓 초기화에 실패하였습니다.");

BRIMLO_DLL_ENTRY(AfxDllMain);
