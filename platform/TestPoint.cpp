/*
 * Marks a named point as passed by creating an empty file in the folder named by
 * WEXLO_TEST_POINTS, then, while a matching .hold file exists, keeps processing events.
 */
#include "platform/TestPoint.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace wexlo {

namespace {

// How often a held point looks for the removal of its hold file.
constexpr int kHoldPollMs = 10;

} // namespace

void PassTestPoint(const QString& name) {
    const QString folder = qEnvironmentVariable("WEXLO_TEST_POINTS");
    if (folder.isEmpty())
        return;
    const QString marker = folder + QLatin1Char('/') + name;
    QFile file(marker);
    if (file.open(QIODevice::WriteOnly))
        file.close();
    const QString hold = marker + QStringLiteral(".hold");
    if (!QFileInfo::exists(hold))
        return;
    // A nested loop polls every 10 ms, so events and timers keep running while the point is held.
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(kHoldPollMs);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&loop, &hold] {
        if (!QFileInfo::exists(hold))
            loop.quit();
    });
    poll.start();
    loop.exec();
}

} // namespace wexlo
