#pragma once
// The application object: shows the main dialog modally and ends the program with it.

class CLoaderApp {
public:
    // Runs the main dialog to its end; false, so that no message loop of our own follows.
    bool InitInstance();
};

extern CLoaderApp theApp;
