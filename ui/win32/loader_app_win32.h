#pragma once
// The application object: shows the main dialog modally and ends the program with it.

#include "ui/win32/wnd_framework.h"

class CLoaderApp : public CWinApp {
public:
    BOOL InitInstance() override;
};

extern CLoaderApp theApp;
