// The dialog's modal loop is the program's only loop: when it ends, the program ends.
#include <QApplication>

#include "ui/loader_app.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    theApp.InitInstance();
    return 0;
}
