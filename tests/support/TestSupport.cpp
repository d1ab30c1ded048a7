#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <ctime>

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

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name))
        old_ = std::string(old);
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
    tzset();
}

ScopedEnv::~ScopedEnv() {
    if (old_)
        setenv(name_, old_->c_str(), 1);
    else
        unsetenv(name_);
    tzset();
}

} // namespace wexlo::test
