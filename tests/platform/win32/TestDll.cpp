// A module built as the library is: globals in one file, an MFC application object, a string
// resource, a version resource, and the framework's entry placed last. Every step shows on the
// debugger output.
#include <afxsock.h>
#include <afxwin.h>

#include <cstdlib>
#include <string>

namespace {

struct Global {
    explicit Global(const char* name) : m_name(name) { OutputDebugStringA(("built " + m_name).c_str()); }
    ~Global() { OutputDebugStringA(("destroyed " + m_name).c_str()); }
    std::string m_name;
};

class TestApp : public CWinApp {
public:
    BOOL InitInstance() override
    {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        OutputDebugStringA("InitInstance");
        if (!AfxSocketInit()) {
            AfxMessageBox(101, MB_OK);
            return FALSE;
        }
        return getenv("WIN32_TEST_DLL_FAIL") ? FALSE : TRUE;
    }
    int ExitInstance() override
    {
        OutputDebugStringA("ExitInstance");
        return CWinApp::ExitInstance();
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TestApp, CWinApp)
END_MESSAGE_MAP()

Global g_first("first");
TestApp theApp;
Global g_second("second");

BRIMLO_STRING_RESOURCE(101, "The socket layer failed to start.");
BRIMLO_VERSION_RESOURCE(3, 1, 4, 15);

}  // namespace

extern "C" int TestDllAnswer() { return 42; }

BRIMLO_DLL_ENTRY(AfxDllMain);
