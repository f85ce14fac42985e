#include "loader_app.h"

#include <QCoreApplication>

#include "loader_dlg.h"
#include "version.h"

CLoaderApp theApp;

bool CLoaderApp::InitInstance()
{
    QCoreApplication::setApplicationVersion(QStringLiteral(TARNWICK_VERSION));
    CLoaderDlg dlg;
    dlg.DoModal();
    return false;
}
