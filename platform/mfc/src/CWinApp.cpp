/*
 * Keeps the module's one application object in the atomic g_app, which its constructor sets.
 * AfxDllMain uses it to run InitInstance at attach and ExitInstance at detach. It also supplies
 * the instance handle and the message-box caption.
 */
#include <afxsock.h>
#include <afxwin.h>

#include <atomic>

namespace {
std::atomic<CWinApp*> g_app{nullptr};
}

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap()
{
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {nullptr, entries};
    return &map;
}

BEGIN_MESSAGE_MAP(CWinApp, CWinThread)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCSTR appName) : m_pszAppName(appName) { g_app = this; }

CWinApp::~CWinApp()
{
    // Clears g_app only if it still points here, so destroying an older object does not erase a
    // newer one.
    CWinApp* self = this;
    g_app.compare_exchange_strong(self, nullptr);
}

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::ExitInstance() { return 0; }

CWinApp* AfxGetApp() { return g_app; }

HINSTANCE AfxGetInstanceHandle()
{
    CWinApp* app = g_app;
    return app && app->m_hInstance ? app->m_hInstance : GetModuleHandleA(nullptr);
}

BOOL WINAPI AfxDllMain(HINSTANCE module, DWORD reason, LPVOID)
{
    CWinApp* app = g_app;
    // Without an application object the load succeeds and nothing runs.
    if (!app) return TRUE;
    if (reason == DLL_PROCESS_ATTACH) {
        app->m_hInstance = module;
        if (app->InitInstance()) return TRUE;
        app->ExitInstance();
        return FALSE;
    }
    if (reason == DLL_PROCESS_DETACH) app->ExitInstance();
    return TRUE;
}

AFX_MODULE_STATE* AfxGetStaticModuleState()
{
    static AFX_MODULE_STATE state;
    return &state;
}

namespace {

// The application's name, else its module's file name without directory and extension.
std::string Caption()
{
    CWinApp* app = g_app;
    if (app && app->m_pszAppName) return app->m_pszAppName;
    char path[MAX_PATH];
    if (!GetModuleFileNameA(AfxGetInstanceHandle(), path, sizeof path)) return "";
    std::string name = path;
    // npos + 1 wraps to 0 when there is no separator. The name stops at its first dot, so
    // C:\x\tool.v2.dll gives tool.
    name = name.substr(name.find_last_of("\\/") + 1);
    return name.substr(0, name.find('.'));
}

}  // namespace

int AfxMessageBox(LPCSTR text, UINT type, UINT) { return MessageBoxA(nullptr, text, Caption().c_str(), type); }

int AfxMessageBox(UINT promptId, UINT type, UINT)
{
    char text[1024] = "";
    LoadStringA(AfxGetInstanceHandle(), promptId, text, sizeof text);
    return AfxMessageBox(text, type);
}

BOOL AfxSocketInit(WSADATA* data)
{
    WSADATA local;
    // Requests version 1.1; with a null data the result goes to a local that is then dropped.
    return WSAStartup(MAKEWORD(1, 1), data ? data : &local) == 0;
}
