// The OS-independent half of start-up: the application object and its initialisation.
#include "platform/app.h"

namespace {

CWinApp* theApp = nullptr;
int appObjects = 0;

}  // namespace

CWinApp::CWinApp(const wchar_t* appName) : appName_(appName) {
  if (appObjects++ == 0) theApp = this;
}

CWinApp::~CWinApp() {
  --appObjects;
  if (theApp == this) theApp = nullptr;
}

CWinApp* CWinApp::Current() {
  return theApp;
}

bool AfxWinInit(AppInstance instance, AppInstance /*previous*/, const wchar_t* commandLine,
                int /*show*/) {
  if (theApp == nullptr || appObjects != 1 || instance == nullptr) return false;
  theApp->commandLine_ = commandLine ? commandLine : L"";
  return true;
}
