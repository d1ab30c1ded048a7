// Small helpers shared by the tests: a private temporary folder and whole-file reads and writes.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace wexlo::test {

// A fresh folder removed when the object goes; path() has no trailing "/".
class TempDir {
public:
    TempDir();
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.path() + "/" + name; }

private:
    QTemporaryDir dir_;
};

// Writes bytes to a file, creating its folder; fails the current test on error.
void writeFile(const QString& path, const QByteArray& bytes);
// The whole content of a file; an empty array when it cannot be read.
QByteArray readFile(const QString& path);

// The folder of the test fixtures checked in under tests/fixtures.
QString fixturePath(const QString& name);

} // namespace wexlo::test
