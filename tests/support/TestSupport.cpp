#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace wexlo::test {

TempDir::TempDir() : dir_(QDir::tempPath() + "/wexlo-test-XXXXXX") {
    EXPECT_TRUE(dir_.isValid()) << "cannot create a temporary folder";
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QString fixturePath(const QString& name) {
#ifdef WEXLO_FIXTURES
    return QStringLiteral(WEXLO_FIXTURES) + "/" + name;
#else
    return name;
#endif
}

} // namespace wexlo::test
