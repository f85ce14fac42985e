// The worker-to-UI round trip: how long one status request of the worker takes, from the call on
// the worker until it returns, with the real Qt dialog serving it from its event loop. A run pays
// it twice per XMODEM block (the packet line and the progress bar).
// Usage: QT_QPA_PLATFORM=offscreen tarnwick-ui-roundtrip [REQUESTS]
#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "ui/loader_dlg.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int nRequests = argc > 1 ? std::max(100, std::atoi(argv[1])) : 20000;
    CLoaderDlg dlg;
    dlg.show();
    dlg.SetProgressRange(0, nRequests);

    using Clock = std::chrono::steady_clock;
    std::vector<double> vecMicros(static_cast<std::size_t>(nRequests));
    std::thread worker([&] {
        for (int i = 0; i < nRequests; ++i) {
            const auto start = Clock::now();
            dlg.SetProgressPos(i);  // one request, served on the UI thread
            vecMicros[static_cast<std::size_t>(i)] =
                std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        }
        QMetaObject::invokeMethod(&app, &QApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    worker.join();

    std::sort(vecMicros.begin(), vecMicros.end());
    const auto at = [&](double dShare) { return vecMicros[static_cast<std::size_t>(dShare * (nRequests - 1))]; };
    std::printf("worker-to-UI round trip over %d requests (Qt event loop): median %.1f us, 90th percentile %.1f us, "
                "99th %.1f us, worst %.1f us\n",
                nRequests, at(0.5), at(0.9), at(0.99), vecMicros.back());
    return 0;
}
