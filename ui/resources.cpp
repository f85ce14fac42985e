#include "ui/resources.h"

#include "res/resource.h"
#include "res/string_table.h"

// The compiled-in resource file lives in a static library, so its registration has to be
// pulled in explicitly (and from outside any namespace).
static void InitResources()
{
    static const bool s_bDone = [] {
        Q_INIT_RESOURCE(tarnwick);
        return true;
    }();
    (void)s_bDone;
}

QIcon LoadIconResource(unsigned nId)
{
    InitResources();
    QIcon icon;
    if (nId == IDR_MAINFRAME) {
        for (const int nSize : {16, 32, 48})
            icon.addFile(QStringLiteral(":/res/tarnwick-%1.png").arg(nSize), QSize(nSize, nSize));
    }
    return icon;
}

QString LoadStringResource(unsigned nId)
{
    return QString::fromLocal8Bit(FindStringResource(nId));
}
